#!/bin/sh
# Test PKI of the toolkit's tests, made once at build time with the openssl command: root and
# intermediate CAs, client and server leaves, an expired leaf dated by `openssl ca`, an unrelated
# self-signed server, and PKCS #12 files. Usage: make_pki.sh <directory>
set -e
mkdir -p "$1" && cd "$1"
cat > ca.ext <<'X'
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
X
cat > server.ext <<'X'
subjectAltName=DNS:localhost,IP:127.0.0.1
X
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -subj "/CN=Test Root/O=Zel" -days 3650 -addext basicConstraints=critical,CA:TRUE
openssl req -newkey rsa:2048 -nodes -keyout inter.key -out inter.csr -subj "/CN=Test Intermediate/O=Zel"
openssl x509 -req -in inter.csr -CA root.pem -CAkey root.key -CAcreateserial -out inter.pem -days 3650 -extfile ca.ext
openssl req -newkey rsa:2048 -nodes -keyout client.key -out client.csr -subj "/C=IT/O=Zel Org/OU=UVOR AGENT/CN=12345"
openssl x509 -req -in client.csr -CA inter.pem -CAkey inter.key -CAcreateserial -out client.pem -days 365
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost/O=Zel"
openssl x509 -req -in server.csr -CA inter.pem -CAkey inter.key -CAcreateserial -out server.pem -days 365 -extfile server.ext
cat server.pem inter.pem > server-chain.pem
cat inter.pem root.pem > cas.pem
openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -subj "/CN=localhost/O=Other" -days 365 -addext subjectAltName=DNS:localhost,IP:127.0.0.1
mkdir -p ca && : > ca/index.txt && echo 1000 > ca/serial
cat > ca.cnf <<'X'
[ca]
default_ca = d
[d]
dir = ca
database = ca/index.txt
new_certs_dir = ca
serial = ca/serial
default_md = sha256
policy = p
copy_extensions = copy
unique_subject = no
[p]
commonName = supplied
X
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
