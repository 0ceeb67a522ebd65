#!/bin/sh
# Signs the built shell with the product's code-signing certificate and puts
# that certificate into the bundle.
#
#   sign-shell.sh EXECUTABLE CERTIFICATE_IN_BUNDLE [OPENSSL]
#
# The private key never enters the repository or the bundle: it lives in the
# builder's data folder ($TOCKWISE_SIGNING_DIR, else
# ${XDG_DATA_HOME:-$HOME/.local/share}/tockwise-signing), is made on the first
# build and reused by every later one, so rebuilds keep the same authority.
set -eu

exe=$1
bundled_cert=$2
openssl=${3:-openssl}
keys=${TOCKWISE_SIGNING_DIR:-${XDG_DATA_HOME:-${HOME:?HOME is not set}/.local/share}/tockwise-signing}
key=$keys/signing-key.pem
cert=$keys/signing-cert.pem

make_identity() {
    parent=$(dirname "$keys")
    mkdir -p "$parent"
    scratch=$(mktemp -d "$parent/.tockwise-signing.XXXXXX")
    (
        umask 077
        "$openssl" req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
            -sha256 -days 3650 -subj "/C=US/O=TockWise/CN=TockWise Time Tracker" \
            -addext "basicConstraints=critical,CA:TRUE" \
            -addext "keyUsage=critical,digitalSignature,keyCertSign" \
            -addext "extendedKeyUsage=codeSigning" \
            -keyout "$scratch/signing-key.pem" -out "$scratch/signing-cert.pem" 2>/dev/null
    )
    chmod 644 "$scratch/signing-cert.pem"
    # Parallel builds may race here: the first complete identity wins.
    mv -T "$scratch" "$keys" 2>/dev/null || rm -rf "$scratch"
}

if [ ! -s "$key" ] || [ ! -s "$cert" ]; then
    make_identity
fi
if [ ! -s "$key" ] || [ ! -s "$cert" ]; then
    echo "sign-shell.sh: no signing identity in $keys" >&2
    exit 1
fi

"$openssl" cms -sign -binary -nosmimecap -md sha256 -outform DER \
    -in "$exe" -signer "$cert" -inkey "$key" -out "$exe.sig.tmp"
mv -f "$exe.sig.tmp" "$exe.sig"
mkdir -p "$(dirname "$bundled_cert")"
cp "$cert" "$bundled_cert.tmp"
chmod 644 "$bundled_cert.tmp"
mv -f "$bundled_cert.tmp" "$bundled_cert"
