# Shared steps of the build-time test PKIs, sourced by their scripts (POSIX sh, openssl command),
# run in the directory that receives the files.

# test_ca_pair <name>: a root CA "<name> Root" (root.key, root.pem) and an intermediate
# "<name> Intermediate" it signed (inter.key, inter.pem), both of organisation Zel; ca.ext holds
# the CA extensions and cas.pem the two certificates, intermediate first.
test_ca_pair() {
  cat > ca.ext <<'X'
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
X
  openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -subj "/CN=$1 Root/O=Zel" -days 3650 -addext basicConstraints=critical,CA:TRUE
  openssl req -newkey rsa:2048 -nodes -keyout inter.key -out inter.csr -subj "/CN=$1 Intermediate/O=Zel"
  openssl x509 -req -in inter.csr -CA root.pem -CAkey root.key -CAcreateserial -out inter.pem -days 3650 -extfile ca.ext
  cat inter.pem root.pem > cas.pem
}

# test_ca_config <settings> <policy>: ca.cnf and the ca/ database for `openssl ca`, so that
# certificates can be dated in the past or the future. settings are extra lines of the CA
# section, policy extra lines of its policy (the common name is always required).
test_ca_config() {
  mkdir -p ca && : > ca/index.txt && echo 1000 > ca/serial
  {
    printf '[ca]\ndefault_ca = d\n[d]\ndir = ca\ndatabase = ca/index.txt\nnew_certs_dir = ca\nserial = ca/serial\n'
    printf 'default_md = sha256\npolicy = p\n%sunique_subject = no\n[p]\ncommonName = supplied\n%s' "$1" "$2"
  } > ca.cnf
}
