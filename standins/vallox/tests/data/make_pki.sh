#!/bin/sh
# Test PKI of the toolkit's tests, made once at build time with the openssl command: root and
# intermediate CAs, client and server leaves, an expired leaf dated by `openssl ca`, an unrelated
# self-signed server, and PKCS #12 files. Usage: make_pki.sh <directory>
set -e
. "$(cd "$(dirname "$0")" && pwd)/../../../../testsupport/pki/test_ca.sh"
mkdir -p "$1" && cd "$1"
cat > server.ext <<'X'
subjectAltName=DNS:localhost,IP:127.0.0.1
X
test_ca_pair Test
openssl req -newkey rsa:2048 -nodes -keyout client.key -out client.csr -subj "/C=IT/O=Zel Org/OU=UVOR AGENT/CN=12345"
openssl x509 -req -in client.csr -CA inter.pem -CAkey inter.key -CAcreateserial -out client.pem -days 365
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost/O=Zel"
openssl x509 -req -in server.csr -CA inter.pem -CAkey inter.key -CAcreateserial -out server.pem -days 365 -extfile server.ext
cat server.pem inter.pem > server-chain.pem
openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -subj "/CN=localhost/O=Other" -days 365 -addext subjectAltName=DNS:localhost,IP:127.0.0.1
test_ca_config "copy_extensions = copy
" ""
openssl req -newkey rsa:2048 -nodes -keyout expired.key -out expired.csr -subj "/CN=localhost/O=Zel Expired" -addext subjectAltName=DNS:localhost,IP:127.0.0.1
openssl ca -batch -config ca.cnf -keyfile inter.key -cert inter.pem -in expired.csr -out expired.pem -startdate 20200101000000Z -enddate 20210101000000Z -notext
cat expired.pem inter.pem > expired-chain.pem
openssl pkcs12 -export -inkey client.key -in client.pem -certfile cas.pem -name "uvor agent certificate" -caname "Test Intermediate" -caname "Test Root" -passout pass:fendrix -out client.p12
openssl pkcs12 -export -inkey expired.key -in expired.pem -certfile cas.pem -name "expired entry" -passout pass:fendrix -out expired.p12
openssl genrsa -out sign.key 512
openssl rsa -in sign.key -RSAPublicKey_out -outform DER -out sign.pub.der
printf 'a file the server signed\n' > signed.txt
openssl dgst -sha1 -sign sign.key -out signed.txt.sign2 signed.txt
touch done
