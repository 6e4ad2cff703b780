#!/bin/sh
# Makes the test key pool: COUNT RSA 2048 private keys DIR/key-NN.pem, then DIR/stamp. The test
# PKIs take their keys from it instead of generating fresh ones in every test process.
set -eu
dir=$1
count=$2
mkdir -p "$dir"
i=0
while [ "$i" -lt "$count" ]; do
    name=$(printf 'key-%02d.pem' "$i")
    if [ ! -s "$dir/$name" ]; then
        /usr/bin/openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 \
            -out "$dir/$name.tmp" 2>/dev/null
        mv "$dir/$name.tmp" "$dir/$name"
    fi
    i=$((i + 1))
done
touch "$dir/stamp"
