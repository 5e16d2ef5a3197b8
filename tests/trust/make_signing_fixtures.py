#!/usr/bin/env python3
"""Makes the signature suites' certificates and signed package folders.

    make_signing_fixtures.py --out DIR --signer .../tools/sign_package.py

DIR/certs: a self-signed signer, another self-signed signer (to swap in), a test certificate
authority with a signer it issued, a signer whose certificate expired in 2021 and a time stamping
authority; all made with openssl. DIR/packages/<name>: the same small extension, signed with
xmlsec1 by the signer tool in the package format:
  signed    self-signed, RSA-SHA256        sha1      self-signed, RSA-SHA1
  chain     issued by the test authority   expired   the expired certificate, no time stamp
  stamped   self-signed, with a time stamp from an authority the test authority issued
  ghost     names js/ghost.js, which it does not hold
  server    a web server's certificate issued by the test authority (not for signing code)
  unsigned  no signature at all
  accented  self-signed, with assets/ünïcødé/blob.bin, its reference written as Windows signing
            tools write it (the name's CP1252 bytes percent-encoded)
"""

import argparse
import importlib.util
import pathlib
import shutil
import subprocess

MANIFEST = """<?xml version="1.0" encoding="UTF-8"?>
<ExtensionManifest Version="7.0" ExtensionBundleId="com.korvale.signed" ExtensionBundleVersion="1.2.0">
  <ExecutionEnvironment>
    <HostList>
      <Host Name="PPRO" Version="[23.0,99.9]"/>
    </HostList>
  </ExecutionEnvironment>
</ExtensionManifest>
"""

FILES = {
    "CSXS/manifest.xml": MANIFEST,
    "index.html": "<!doctype html><title>Signed</title><script src=\"js/main.js\"></script>\n",
    "js/main.js": "console.log('signed');\n",
    "css/style.css": "body { margin: 0; }\n",
    "img/icon 1.svg": "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n",
}

CA_CONFIG = """[ca]
default_ca = own
[own]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
unique_subject = no
copy_extensions = copy
[any]
commonName = supplied
organizationName = optional
"""


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_certificates(certs):
    certs.mkdir(parents=True)

    def self_signed(name, subject, *extra):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out",
                f"{name}.pem", "-days", "3650", "-subj", subject, *extra, cwd=certs)

    def request(name, subject):
        openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out",
                f"{name}.csr", "-subj", subject, cwd=certs)

    self_signed("self", "/CN=Korvale Test Signer/O=Korvale Tests")
    self_signed("other", "/CN=Someone Else/O=Elsewhere")
    self_signed("ca", "/CN=Korvale Test Authority/O=Korvale Tests",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    (certs / "index.txt").write_text("")
    (certs / "serial").write_text("01\n")
    (certs / "ca.cnf").write_text(CA_CONFIG)
    request("leaf", "/CN=Korvale Issued Signer/O=Korvale Tests")
    openssl("ca", "-batch", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key", "-in",
            "leaf.csr", "-days", "3650", "-notext", "-out", "leaf.pem", cwd=certs)
    request("expired", "/CN=Expired Signer/O=Korvale Tests")
    openssl("ca", "-batch", "-config", "ca.cnf", "-selfsign", "-keyfile", "expired.key", "-in",
            "expired.csr", "-startdate", "20200101000000Z", "-enddate", "20210101000000Z",
            "-notext", "-out", "expired.pem", cwd=certs)
    # The time stamping authority is issued by the test authority: its stamps count only where
    # that authority is trusted.
    request("tsa", "/CN=Korvale Test Time Stamps")
    (certs / "tsa.ext").write_text("extendedKeyUsage=critical,timeStamping\n")
    openssl("x509", "-req", "-in", "tsa.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "3650", "-extfile", "tsa.ext", "-out", "tsa.pem",
            cwd=certs)
    # A web server's certificate from the same authority: trusted, but not for signing code.
    request("server", "/CN=downloads.korvale.example/O=Korvale Tests")
    (certs / "server.ext").write_text(
        "extendedKeyUsage=serverAuth\nkeyUsage=digitalSignature,keyEncipherment\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "3650", "-extfile", "server.ext", "-out", "server.pem",
            cwd=certs)


ACCENTED_FILE = "assets/ünïcødé/blob.bin"


def write_package(folder, more=None):
    for name, text in {**FILES, **(more or {})}.items():
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--signer", required=True)
    args = parser.parse_args()
    spec = importlib.util.spec_from_file_location("sign_package", args.signer)
    signer = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(signer)

    out = pathlib.Path(args.out)
    shutil.rmtree(out, ignore_errors=True)
    certs = out / "certs"
    make_certificates(certs)
    packages = out / "packages"
    plans = {
        "signed": dict(key=certs / "self.key", cert=certs / "self.pem"),
        "sha1": dict(key=certs / "self.key", cert=certs / "self.pem", method="rsa-sha1"),
        "chain": dict(key=certs / "leaf.key", cert=certs / "leaf.pem", chain=certs / "ca.pem"),
        "expired": dict(key=certs / "expired.key", cert=certs / "expired.pem"),
        "stamped": dict(key=certs / "self.key", cert=certs / "self.pem",
                        tsa=(certs / "tsa.key", certs / "tsa.pem")),
        "ghost": dict(key=certs / "self.key", cert=certs / "self.pem", extra="js/ghost.js"),
        "server": dict(key=certs / "server.key", cert=certs / "server.pem",
                       chain=certs / "ca.pem"),
    }
    for name, plan in plans.items():
        write_package(packages / name)
        signer.sign(packages / name, **plan)
    write_package(packages / "unsigned")
    write_package(packages / "accented", {ACCENTED_FILE: "accented\n"})
    signer.sign(packages / "accented", key=certs / "self.key", cert=certs / "self.pem",
                ansi_names=True)


if __name__ == "__main__":
    main()
