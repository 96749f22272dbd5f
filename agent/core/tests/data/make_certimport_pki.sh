#!/bin/sh
# Key databases of the certificate import's tests: the keystore's test PKI (made by the script
# given first) and, signed by its intermediate CA with `openssl ca`, client certificates of the
# agent's key that differ in validity, organization and agent id, plus a newer one without its
# chain and one with the intermediate alone; and a foreign root and intermediate of the same
# names (other keys) with a newer client certificate under them.
# Usage: make_certimport_pki.sh <make_keystore_pki.sh> <directory>
set -e
. "$(cd "$(dirname "$0")" && pwd)/../../../../testsupport/pki/test_ca.sh"
sh "$1" "$2"
cd "$2"
# leaf <name> <subject> <start> <end> [chain]: a PKCS #12 database with the agent's client label.
leaf() {
  openssl req -new -key leaf.key -out "$1.csr" -subj "$2"
  openssl ca -batch -config ca.cnf -keyfile inter.key -cert inter.pem -in "$1.csr" -out "$1.pem" -startdate "$3" -enddate "$4" -notext -preserveDN
  if [ "$5" = nochain ]; then
    openssl pkcs12 -export -inkey leaf.key -in "$1.pem" -name "uvor agent certificate" -passout pass:fendrix -out "$1.p12"
  elif [ "$5" = inter ]; then
    openssl pkcs12 -export -inkey leaf.key -in "$1.pem" -certfile inter.pem -name "uvor agent certificate" -caname "Keystore Intermediate" -passout pass:fendrix -out "$1.p12"
  else
    openssl pkcs12 -export -inkey leaf.key -in "$1.pem" -certfile cas.pem -name "uvor agent certificate" -caname "Keystore Intermediate" -caname "Keystore Root" -passout pass:fendrix -out "$1.p12"
  fi
}
agent="/C=IT/O=Zel Org/OU=UVOR AGENT"
leaf older "$agent/CN=12345" 20200101000000Z 20981231000000Z
leaf newer "$agent/CN=12345" 20210101000000Z 20991231000000Z
leaf newer_nochain "$agent/CN=12345" 20210101000000Z 20991231000000Z nochain
leaf other_org "/C=IT/O=Other Org/OU=UVOR AGENT/CN=12345" 20210101000000Z 20991231000000Z
leaf other_id "$agent/CN=777" 20210101000000Z 20991231000000Z
leaf newer_inter "$agent/CN=12345" 20210101000000Z 20991231000000Z inter
mkdir -p foreign
(
  cd foreign
  test_ca_pair Keystore
  test_ca_config "" "organizationalUnitName = optional
organizationName = optional
countryName = optional
"
  openssl ca -batch -config ca.cnf -keyfile inter.key -cert inter.pem -in ../newer.csr -out newer.pem -startdate 20210101000000Z -enddate 20991231000000Z -notext -preserveDN
  openssl pkcs12 -export -inkey ../leaf.key -in newer.pem -certfile cas.pem -name "uvor agent certificate" -caname "Keystore Intermediate" -caname "Keystore Root" -passout pass:fendrix -out ../foreign.p12
)
touch done
