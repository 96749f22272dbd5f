// The key-management library against files made and read by the openssl command: PKCS #12
// databases with labels, chains and keys, the stash, certificate files, damage and duplicates.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "vallox_km.h"
#include "vallox_test_support.h"
#include "zel_loopback_peer.h"
#include "zel_tempdir.h"

namespace {

using zeltest::readFile;
using vlxtest::testPki;

class KeyDb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(VLXKM_Init(), VLXKM_OK);
    ASSERT_EQ(VLXKM_Init(), VLXKM_OK);  // again: harmless
  }
  void TearDown() override {
    if (db != nullptr) VLXKM_CloseKeyDb(db);
  }
  std::vector<unsigned char> der(const std::string &pem) {
    unsigned char *buf = nullptr;
    int n = 0;
    EXPECT_EQ(VLXKM_Base64DecodeFileToBuf(testPki().path(pem).c_str(), &buf, &n), VLXKM_OK) << pem;
    std::vector<unsigned char> out(buf, buf + n);
    VLXKM_Free(buf);
    return out;
  }
  std::vector<std::string> labels(VLXKM_DB_HANDLE h) {
    VlxKmLabelList *list = nullptr;
    EXPECT_EQ(VLXKM_GetKeyDbLabelList(h, &list), VLXKM_OK);
    std::vector<std::string> out;
    for (VlxKmLabelList *l = list; l != nullptr; l = l->next) out.push_back(l->label);
    VLXKM_FreeLabelList(list);
    return out;
  }
  std::vector<std::string> chain(VLXKM_DB_HANDLE h, const char *label, int *rc) {
    VlxKmKeyItemList *list = nullptr;
    *rc = VLXKM_GetKeyItemListByLabel(h, label, &list);
    std::vector<std::string> out;
    for (VlxKmKeyItemList *l = list; l != nullptr; l = l->next) out.push_back(l->item->label);
    VLXKM_FreeKeyItemList(list);
    return out;
  }
  // Our own database with the root CA and the client's private entry copied from the
  // openssl-made file.
  void makeOurs(const std::string &path, const char *password) {
    ASSERT_EQ(VLXKM_CreateNewKeyDb(path.c_str(), password, 0, &db), VLXKM_OK);
    std::vector<unsigned char> root = der("root.pem"), inter = der("inter.pem");
    ASSERT_EQ(VLXKM_StoreCACert(db, root.data(), static_cast<int>(root.size()), "UVOR_Certificate_20260101000000"), VLXKM_OK);
    ASSERT_EQ(VLXKM_StoreCACert(db, inter.data(), static_cast<int>(inter.size()), "UVOR_Intermediate_20260101000000_1"), VLXKM_OK);
    VLXKM_DB_HANDLE source = nullptr;
    ASSERT_EQ(VLXKM_OpenKeyDb(testPki().path("client.p12").c_str(), "fendrix", &source), VLXKM_OK);
    VlxKmKeyItem *item = nullptr;
    ASSERT_EQ(VLXKM_GetKeyItemByLabel(source, "uvor agent certificate", &item), VLXKM_OK);
    VlxKmItem *pki = nullptr, *epki = nullptr;
    ASSERT_EQ(VLXKM_GetPrivKeyInfoItemFromEPKIItem(item->encrypted_private_key, "fendrix", &pki), VLXKM_OK);
    ASSERT_EQ(VLXKM_GetEPKIItemFromPrivateKey(pki, password, &epki), VLXKM_OK);
    VLXKM_FreePrivKeyInfoItem(pki);
    VlxKmItem *old = item->encrypted_private_key;
    item->encrypted_private_key = epki;
    EXPECT_EQ(VLXKM_InsertKeyItem(db, item), VLXKM_OK);
    item->encrypted_private_key = old;
    VLXKM_FreeEPKIItem(epki);
    VLXKM_FreeKeyItem(item);
    VLXKM_CloseKeyDb(source);
  }
  zeltest::TempDir dir;
  VLXKM_DB_HANDLE db = nullptr;
};

TEST_F(KeyDb, ReadsTheOpensslMadeFileWithLabelsChainAndKey) {
  ASSERT_EQ(VLXKM_OpenKeyDb(testPki().path("client.p12").c_str(), "fendrix", &db), VLXKM_OK);
  std::vector<std::string> all = labels(db);
  EXPECT_EQ(all, (std::vector<std::string>{"uvor agent certificate", "Test Intermediate", "Test Root"}));
  VlxKmKeyItem *item = nullptr;
  ASSERT_EQ(VLXKM_GetKeyItemByLabel(db, "uvor agent certificate", &item), VLXKM_OK);
  EXPECT_EQ(item->is_private, 1);
  ASSERT_NE(item->certificate->subject, nullptr);
  EXPECT_STREQ(item->certificate->subject->common_name, "12345");
  EXPECT_STREQ(item->certificate->subject->org_unit, "UVOR AGENT");
  EXPECT_STREQ(item->certificate->subject->organization, "Zel Org");
  EXPECT_STREQ(item->certificate->subject->country, "IT");
  EXPECT_GT(item->certificate->not_after, item->certificate->not_before);
  // The key decrypts to the private key the openssl command was given.
  VlxKmItem *pki = nullptr;
  ASSERT_EQ(VLXKM_GetPrivKeyInfoItemFromEPKIItem(item->encrypted_private_key, "fendrix", &pki), VLXKM_OK);
  const unsigned char *p = pki->data;
  EVP_PKEY *mine = d2i_AutoPrivateKey(nullptr, &p, pki->length);
  FILE *f = std::fopen(testPki().path("client.key").c_str(), "r");
  EVP_PKEY *theirs = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  EXPECT_EQ(EVP_PKEY_eq(mine, theirs), 1);
  EVP_PKEY_free(mine);
  EVP_PKEY_free(theirs);
  VlxKmItem *none = nullptr;
  EXPECT_EQ(VLXKM_GetPrivKeyInfoItemFromEPKIItem(item->encrypted_private_key, "wrong", &none), VLXKM_ERR_BAD_KEY_PASSWORD);
  VLXKM_FreePrivKeyInfoItem(pki);
  VLXKM_FreeKeyItem(item);
  int rc = -1;
  EXPECT_EQ(chain(db, "uvor agent certificate", &rc), (std::vector<std::string>{"uvor agent certificate", "Test Intermediate", "Test Root"}));
  EXPECT_EQ(rc, VLXKM_OK);
  EXPECT_EQ(VLXKM_GetKeyItemByLabel(db, "absent", &item), VLXKM_ERR_LABEL_NOT_FOUND);
}

TEST_F(KeyDb, OursIsReadByTheOpensslCommand) {
  std::string path = dir / "key.kdb";
  makeOurs(path, "s3cret");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string info = vlxtest::output(dir.path(), "openssl pkcs12 -info -in key.kdb -passin pass:s3cret -nodes 2>&1");
  EXPECT_NE(info.find("MAC: sha256"), std::string::npos) << info;
  EXPECT_NE(info.find("Shrouded Keybag: PBES2, PBKDF2, AES-256-CBC, Iteration 2048, PRF hmacWithSHA256"), std::string::npos) << info;
  EXPECT_NE(info.find("friendlyName: uvor agent certificate"), std::string::npos) << info;
  EXPECT_NE(info.find("friendlyName: UVOR_Certificate_20260101000000"), std::string::npos) << info;
  EXPECT_NE(info.find("-----BEGIN PRIVATE KEY-----"), std::string::npos) << info;
  EXPECT_EQ(vlxtest::run(dir.path(), "openssl pkcs12 -in key.kdb -passin pass:wrong -noout"), 1);
  // Reopened, the chain runs leaf, intermediate, root.
  VLXKM_CloseKeyDb(db);
  db = nullptr;
  ASSERT_EQ(VLXKM_OpenKeyDb(path.c_str(), "s3cret", &db), VLXKM_OK);
  int rc = -1;
  EXPECT_EQ(chain(db, "uvor agent certificate", &rc),
            (std::vector<std::string>{"uvor agent certificate", "UVOR_Intermediate_20260101000000_1", "UVOR_Certificate_20260101000000"}));
}

TEST_F(KeyDb, WrongPasswordAndDamagedFilesGiveCodesAndStayUnchanged) {
  std::string path = dir / "key.kdb";
  makeOurs(path, "s3cret");
  VLXKM_CloseKeyDb(db);
  db = nullptr;
  EXPECT_EQ(VLXKM_OpenKeyDb(path.c_str(), "wrong", &db), VLXKM_ERR_BAD_PASSWORD);
  EXPECT_EQ(VLXKM_OpenKeyDb(testPki().path("client.p12").c_str(), "wrong", &db), VLXKM_ERR_BAD_PASSWORD);
  std::string good = readFile(path);
  struct Damage {
    const char *name;
    std::string bytes;
  };
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x5a;
  const Damage cases[] = {{"truncated", good.substr(0, good.size() / 2)}, {"one byte changed", flipped},
                          {"empty", ""}, {"text", "not a key database\n"}};
  for (const Damage &c : cases) {
    std::string p = dir / (std::string(c.name) + ".kdb");
    ASSERT_TRUE(zeltest::writeFile(p, c.bytes));
    int rc = VLXKM_OpenKeyDb(p.c_str(), "s3cret", &db);
    EXPECT_TRUE(rc == VLXKM_ERR_DB_FORMAT || rc == VLXKM_ERR_BAD_PASSWORD) << c.name << " " << rc;
    EXPECT_EQ(db, nullptr) << c.name;
    EXPECT_EQ(readFile(p), c.bytes) << c.name;
  }
  EXPECT_EQ(VLXKM_OpenKeyDb((dir / "missing.kdb").c_str(), "s3cret", &db), VLXKM_ERR_IO);
  EXPECT_EQ(VLXKM_CreateNewKeyDb(path.c_str(), "s3cret", 0, &db), VLXKM_ERR_DB_EXISTS);
  EXPECT_EQ(readFile(path), good);
}

TEST_F(KeyDb, DuplicatesAndTakenLabelsReplaceNothing) {
  std::string path = dir / "key.kdb";
  makeOurs(path, "s3cret");
  std::vector<unsigned char> root = der("root.pem"), other = der("other.pem");
  std::vector<std::string> before = labels(db);
  std::string bytes = readFile(path);
  EXPECT_EQ(VLXKM_StoreCACert(db, root.data(), static_cast<int>(root.size()), "another label"), VLXKM_ERR_DUPLICATE);
  EXPECT_EQ(VLXKM_StoreCACert(db, other.data(), static_cast<int>(other.size()), "UVOR_Certificate_20260101000000"),
            VLXKM_ERR_LABEL_IN_USE);
  EXPECT_EQ(VLXKM_StoreCACert(db, other.data(), 10, "bad"), VLXKM_ERR_BAD_CERTIFICATE);
  EXPECT_EQ(labels(db), before);
  EXPECT_EQ(readFile(path), bytes);
  // A private entry whose key is not under this database's password is refused.
  VLXKM_DB_HANDLE source = nullptr;
  ASSERT_EQ(VLXKM_OpenKeyDb(testPki().path("expired.p12").c_str(), "fendrix", &source), VLXKM_OK);
  VlxKmKeyItem *item = nullptr;
  ASSERT_EQ(VLXKM_GetKeyItemByLabel(source, "expired entry", &item), VLXKM_OK);
  EXPECT_EQ(VLXKM_InsertKeyItem(db, item), VLXKM_ERR_BAD_KEY_PASSWORD);
  VLXKM_FreeKeyItem(item);
  VLXKM_CloseKeyDb(source);
  // Deleting changes the file; an absent label does not.
  EXPECT_EQ(VLXKM_DeleteKey(db, "absent"), VLXKM_ERR_LABEL_NOT_FOUND);
  EXPECT_EQ(VLXKM_DeleteKey(db, "UVOR_Certificate_20260101000000"), VLXKM_OK);
  VLXKM_CloseKeyDb(db);
  ASSERT_EQ(VLXKM_OpenKeyDb(path.c_str(), "s3cret", &db), VLXKM_OK);
  EXPECT_EQ(labels(db), (std::vector<std::string>{"UVOR_Intermediate_20260101000000_1", "uvor agent certificate"}));
}

TEST_F(KeyDb, ChainWithAnExpiredCertificate) {
  ASSERT_EQ(VLXKM_OpenKeyDb(testPki().path("expired.p12").c_str(), "fendrix", &db), VLXKM_OK);
  int rc = 0;
  EXPECT_TRUE(chain(db, "expired entry", &rc).empty());
  EXPECT_EQ(rc, VLXKM_ERR_CHAIN_EXPIRED);
  VlxKmKeyItem *item = nullptr;
  ASSERT_EQ(VLXKM_GetKeyItemByLabel(db, "expired entry", &item), VLXKM_OK);
  EXPECT_EQ(item->certificate->not_before, 1577836800);  // 2020-01-01, as openssl ca dated it
  EXPECT_EQ(item->certificate->not_after, 1609459200);   // 2021-01-01
  VLXKM_FreeKeyItem(item);
}

TEST_F(KeyDb, StashBytes) {
  const std::string kLongest(VLXKM_STASH_MAX_PASSWORD, 'p');
  const struct {
    const char *db, *stash, *password;
  } cases[] = {{"key.kdb", "key.sth", "fendrix"}, {"other.db", "other.db.sth", ""},
               {"long.kdb", "long.sth", kLongest.c_str()}};
  for (const auto &c : cases) {
    ASSERT_EQ(VLXKM_StashKeyDbPwd((dir / c.db).c_str(), c.password), VLXKM_OK) << c.db;
    std::string bytes = readFile(dir / c.stash);
    ASSERT_EQ(bytes.size(), 129u) << c.db;
    std::string expect(129, '\0');
    std::memcpy(expect.data(), c.password, std::strlen(c.password));
    for (size_t i = 0; i < 129; ++i) EXPECT_EQ(static_cast<unsigned char>(bytes[i]) ^ VLXKM_STASH_MASK, static_cast<unsigned char>(expect[i])) << i;
    struct stat st {};
    ASSERT_EQ(::stat((dir / c.stash).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(VLXKM_StashKeyDbPwd((dir / "x.kdb").c_str(), std::string(129, 'a').c_str()), VLXKM_ERR_PASSWORD_TOO_LONG);
}

TEST_F(KeyDb, CertificateFilesAndExport) {
  std::string pem = readFile(testPki().path("root.pem"));
  std::string body;  // bare base64 with CR LF line ends
  for (size_t at = 0, next; at < pem.size(); at = next + 1) {
    next = pem.find('\n', at);
    std::string line = pem.substr(at, next - at);
    if (line.rfind("-----", 0) != 0) body += line + "\r\n";
  }
  std::string chain = readFile(testPki().path("cas.pem"));  // intermediate first
  const struct {
    const char *name;
    std::string text;
    int rc;
    const char *subject;
  } cases[] = {{"pem.arm", pem, VLXKM_OK, "Test Root"},
               {"bare.arm", body, VLXKM_OK, "Test Root"},
               {"two.arm", chain, VLXKM_OK, "Test Intermediate"},
               {"garbage.arm", "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n", VLXKM_ERR_BAD_CERTIFICATE, nullptr},
               {"unended.arm", pem.substr(0, pem.size() / 2), VLXKM_ERR_BAD_CERTIFICATE, nullptr},
               {"empty.arm", "", VLXKM_ERR_BAD_CERTIFICATE, nullptr}};
  for (const auto &c : cases) {
    ASSERT_TRUE(zeltest::writeFile(dir / c.name, c.text));
    unsigned char *buf = nullptr;
    int n = 0;
    ASSERT_EQ(VLXKM_Base64DecodeFileToBuf((dir / c.name).c_str(), &buf, &n), c.rc) << c.name;
    if (c.rc != VLXKM_OK) continue;
    VlxKmCertItem cert;
    VLXKM_InitCertItem(&cert);
    ASSERT_EQ(VLXKM_ExtractCertItem(buf, n, &cert), VLXKM_OK) << c.name;
    EXPECT_STREQ(cert.subject->common_name, c.subject) << c.name;
    VLXKM_FreeCertItem(&cert);
    VLXKM_Free(buf);
  }
  makeOurs(dir / "key.kdb", "pw");
  ASSERT_EQ(VLXKM_ExportCert(db, "UVOR_Certificate_20260101000000", (dir / "out.arm").c_str(), 1), VLXKM_OK);
  EXPECT_EQ(readFile(dir / "out.arm"), pem);
  EXPECT_EQ(VLXKM_ExportCert(db, "absent", (dir / "none.arm").c_str(), 1), VLXKM_ERR_LABEL_NOT_FOUND);
}

TEST_F(KeyDb, ImportKeysReencryptsAndSkipsWhatIsThere) {
  std::string path = dir / "key.kdb";
  ASSERT_EQ(VLXKM_CreateNewKeyDb(path.c_str(), "new", 0, &db), VLXKM_OK);
  ASSERT_EQ(VLXKM_ImportKeys(db, testPki().path("client.p12").c_str(), "fendrix"), VLXKM_OK);
  ASSERT_EQ(VLXKM_ImportKeys(db, testPki().path("client.p12").c_str(), "fendrix"), VLXKM_OK);
  EXPECT_EQ(labels(db).size(), 3u);
  EXPECT_EQ(vlxtest::run(dir.path(), "openssl pkcs12 -in key.kdb -passin pass:new -nodes -noout"), 0);
  EXPECT_EQ(VLXKM_ImportKeys(db, testPki().path("client.p12").c_str(), "bad"), VLXKM_ERR_BAD_PASSWORD);
}

}  // namespace
