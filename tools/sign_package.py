#!/usr/bin/env python3
"""Signs an extension package's folder the way packages carry their signature.

    sign_package.py FOLDER --key KEY.pem --cert CERT.pem [--chain CA.pem]
                    [--method rsa-sha256|rsa-sha1] [--extra-reference PATH]
                    [--tsa-key KEY.pem --tsa-cert CERT.pem] [--ansi-names]

Writes FOLDER/META-INF/signatures.xml: an XML signature (xmldsig) whose SignedInfo (C14N 1.0,
RSA) references the Manifest "PackageContents", which holds one SHA-256 reference per file of the
folder; KeyInfo carries the certificate (and the chain). xmlsec1 computes every digest and the
signature, reading each file through its reference. --extra-reference adds a reference to a file
that exists only while signing (it is removed afterwards), for packages that name a file they do
not hold. With a time stamping authority's key and certificate, an RFC 3161 time stamp (openssl
ts) over the canonical SignatureValue is added as an unsigned property. --ansi-names writes each
file reference as Windows signing tools do: the name's bytes in the ANSI code page (CP1252),
percent-encoded with lower-case digits, e.g. URI="assets/%fcn%efc%f8d%e9/blob.bin".
"""

import argparse
import base64
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

DSIG = "http://www.w3.org/2000/09/xmldsig#"
C14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315"
SHA256 = "http://www.w3.org/2001/04/xmlenc#sha256"
METHODS = {
    "rsa-sha256": "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
    "rsa-sha1": "http://www.w3.org/2000/09/xmldsig#rsa-sha1",
}
SIGNATURE = "META-INF/signatures.xml"
TEMPLATE = ".signature-template.xml"

TSA_CONFIG = """[tsa]
default_tsa = tsa_config
[tsa_config]
serial = {serial}
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
ess_cert_id_chain = no
"""


def package_files(folder):
    files = []
    for path in sorted(folder.rglob("*")):
        relative = path.relative_to(folder).as_posix()
        if path.is_file() and relative not in (SIGNATURE, TEMPLATE):
            files.append(relative)
    return files


def ansi_uri(name):
    """The name's CP1252 bytes, percent-encoded as Windows signing tools write them."""
    return "".join(chr(byte) if chr(byte) in URI_SAFE else f"%{byte:02x}"
                   for byte in name.encode("cp1252"))


URI_SAFE = set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/")


def template(files, method, ansi_names=False):
    quote = ansi_uri if ansi_names else urllib.parse.quote
    references = "".join(
        f'<Reference URI="{quote(name)}"><DigestMethod Algorithm="{SHA256}"/>'
        f"<DigestValue></DigestValue></Reference>\n"
        for name in files)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<signatures>
<Signature xmlns="{DSIG}" Id="PackageSignature">
<SignedInfo>
<CanonicalizationMethod Algorithm="{C14N}"/>
<SignatureMethod Algorithm="{METHODS[method]}"/>
<Reference URI="#PackageContents">
<Transforms><Transform Algorithm="{C14N}"/></Transforms>
<DigestMethod Algorithm="{SHA256}"/>
<DigestValue></DigestValue>
</Reference>
</SignedInfo>
<SignatureValue Id="PackageSignatureValue"></SignatureValue>
<KeyInfo><X509Data></X509Data></KeyInfo>
<Object>
<Manifest Id="PackageContents">
{references}</Manifest>
</Object>
</Signature>
</signatures>
"""


def add_timestamp(signature_file, tsa_key, tsa_cert):
    text = signature_file.read_text(encoding="utf-8")
    start = text.index("<SignatureValue")
    end = text.index("</SignatureValue>") + len("</SignatureValue>")
    element = text[start:end]
    # The canonical form of the element (C14N 1.0): the default namespace in scope is written on
    # it; its content is text without markup, kept as it stands apart from carriage returns.
    canonical = element.replace("<SignatureValue", f'<SignatureValue xmlns="{DSIG}"', 1)
    canonical = canonical.replace("\r", "&#xD;")
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        (work / "stamped").write_bytes(canonical.encode("utf-8"))
        (work / "serial").write_text("01\n")
        (work / "tsa.cnf").write_text(TSA_CONFIG.format(serial=work / "serial"))
        subprocess.run(["openssl", "ts", "-query", "-data", work / "stamped", "-sha256", "-cert",
                        "-out", work / "query"], check=True, capture_output=True)
        subprocess.run(["openssl", "ts", "-reply", "-config", work / "tsa.cnf", "-queryfile",
                        work / "query", "-inkey", tsa_key, "-signer", tsa_cert, "-token_out",
                        "-out", work / "token"], check=True, capture_output=True)
        token = base64.b64encode((work / "token").read_bytes()).decode("ascii")
    stamp = ('<Object><xades:QualifyingProperties xmlns:xades="http://uri.etsi.org/01903/v1.3.2#">'
             "<xades:UnsignedProperties><xades:UnsignedSignatureProperties>"
             f"<xades:SignatureTimeStamp><xades:EncapsulatedTimeStamp>{token}"
             "</xades:EncapsulatedTimeStamp></xades:SignatureTimeStamp>"
             "</xades:UnsignedSignatureProperties></xades:UnsignedProperties>"
             "</xades:QualifyingProperties></Object>\n")
    at = text.index("</Signature>")
    signature_file.write_text(text[:at] + stamp + text[at:], encoding="utf-8")


def ansi_copies(folder, files):
    """Copies of the files whose names are not ASCII under their CP1252 byte names, which is
    where xmlsec1 looks for them when it reads an ANSI reference; answers the copies made."""
    copies = []
    for name in files:
        if name.isascii():
            continue
        copy = os.fsencode(folder) + b"/" + name.encode("cp1252")
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        shutil.copyfile(folder / name, copy)
        copies.append(copy)
    return copies


def remove_copies(folder, copies):
    for copy in copies:
        os.unlink(copy)
        parent = os.path.dirname(copy)
        while parent != os.fsencode(folder) and not os.listdir(parent):
            os.rmdir(parent)
            parent = os.path.dirname(parent)


def sign(folder, key, cert, chain=None, method="rsa-sha256", extra=None, tsa=None,
         ansi_names=False):
    folder = pathlib.Path(folder)
    files = package_files(folder)
    copies = ansi_copies(folder, files) if ansi_names else []
    extra_file = None
    if extra:
        extra_file = folder / extra
        extra_file.parent.mkdir(parents=True, exist_ok=True)
        extra_file.write_text("named by the signature, left out of the package\n")
        files = sorted(files + [extra])
    (folder / "META-INF").mkdir(exist_ok=True)
    template_file = folder / TEMPLATE
    template_file.write_text(template(files, method, ansi_names), encoding="utf-8")
    keys = ",".join(str(path) for path in [key, cert, chain] if path)
    try:
        subprocess.run(["xmlsec1", "--sign", "--privkey-pem", keys, "--id-attr:Id", "Manifest",
                        "--output", str(folder / SIGNATURE), TEMPLATE],
                       cwd=folder, check=True, capture_output=True)
    except subprocess.CalledProcessError as failure:
        sys.exit(f"xmlsec1 failed: {failure.stderr.decode(errors='replace')}")
    finally:
        template_file.unlink()
        if extra_file:
            extra_file.unlink()
        remove_copies(folder, copies)
    if tsa:
        add_timestamp(folder / SIGNATURE, *tsa)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--key", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--chain")
    parser.add_argument("--method", choices=sorted(METHODS), default="rsa-sha256")
    parser.add_argument("--extra-reference")
    parser.add_argument("--tsa-key")
    parser.add_argument("--tsa-cert")
    parser.add_argument("--ansi-names", action="store_true")
    args = parser.parse_args()
    tsa = (os.path.abspath(args.tsa_key), os.path.abspath(args.tsa_cert)) if args.tsa_key else None
    sign(args.folder, os.path.abspath(args.key), os.path.abspath(args.cert),
         os.path.abspath(args.chain) if args.chain else None, args.method, args.extra_reference,
         tsa, args.ansi_names)


if __name__ == "__main__":
    main()
