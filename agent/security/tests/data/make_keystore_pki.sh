#!/bin/sh
# Certificates and key databases of the keystore's tests, made once at build time with the
# openssl command: a root and an intermediate CA, client certificates signed by the intermediate
# (the agent's one, a common name with a letter, other organizational units, an expired one and
# one valid only from 2099 on, dated by `openssl ca`), a CA certificate valid past 2038, and
# PKCS #12 databases with the agent's client label. Usage: make_keystore_pki.sh <directory>
set -e
. "$(cd "$(dirname "$0")" && pwd)/../../../../testsupport/pki/test_ca.sh"
mkdir -p "$1" && cd "$1"
test_ca_pair Keystore
openssl genrsa -out leaf.key 2048
test_ca_config "" "organizationalUnitName = optional
organizationName = optional
countryName = optional
"
# leaf <name> <subject> <start> <end>: a client certificate of leaf.key signed by the intermediate.
leaf() {
  openssl req -new -key leaf.key -out "$1.csr" -subj "$2"
  openssl ca -batch -config ca.cnf -keyfile inter.key -cert inter.pem -in "$1.csr" -out "$1.pem" -startdate "$3" -enddate "$4" -notext -preserveDN
}
leaf client "/C=IT/O=Zel Org/OU=UVOR AGENT/CN=12345" 20200101000000Z 20991231000000Z
leaf letter "/C=IT/O=Zel Org/OU=UVOR AGENT/CN=12a45" 20200101000000Z 20991231000000Z
leaf ou_uvor "/C=IT/O=Zel Org/OU=UVOR/CN=12345" 20200101000000Z 20991231000000Z
leaf ou_none "/C=IT/O=Zel Org/CN=12345" 20200101000000Z 20991231000000Z
leaf expired "/C=IT/O=Zel Org/OU=UVOR AGENT/CN=12345" 20200101000000Z 20210101000000Z
leaf future "/C=IT/O=Zel Org/OU=UVOR AGENT/CN=12345" 20990101000000Z 20991231000000Z
# A CA certificate valid until 2040, past the 32-bit times.
openssl req -new -key inter.key -out ca2040.csr -subj "/CN=Keystore CA 2040/O=Zel"
openssl ca -batch -config ca.cnf -keyfile root.key -cert root.pem -in ca2040.csr -out ca2040.pem -startdate 20200101000000Z -enddate 20400101000000Z -notext -extfile ca.ext
for name in client letter ou_uvor ou_none expired future; do
  openssl pkcs12 -export -inkey leaf.key -in $name.pem -certfile cas.pem -name "uvor agent certificate" -caname "Keystore Intermediate" -caname "Keystore Root" -passout pass:fendrix -out $name.p12
done
openssl pkcs12 -export -inkey leaf.key -in client.pem -certfile cas.pem -name "uvor agent certificate" -caname "Keystore Intermediate" -caname "Keystore Root" -passout pass:renewal-pw -out renewal.p12
# The client certificate alone: a database with entries but no CA certificate.
openssl pkcs12 -export -inkey leaf.key -in client.pem -name "uvor agent certificate" -passout pass:fendrix -out client_only.p12
printf 'not a certificate\n' > garbage.arm
touch done
