#!/usr/bin/env python3
"""Signs an extension package's folder the way packages carry their signature.

    sign_package.py FOLDER --key KEY.pem --cert CERT.pem [--chain CA.pem]
                    [--method rsa-sha256|rsa-sha1] [--extra-reference PATH]
                    [--tsa-key KEY.pem --tsa-cert CERT.pem]

Writes FOLDER/META-INF/signatures.xml: an XML signature (xmldsig) whose SignedInfo (C14N 1.0,
RSA) references the Manifest "PackageContents", which holds one SHA-256 reference per file of the
folder; KeyInfo carries the certificate (and the chain). xmlsec1 computes every digest and the
signature, reading each file through its reference. --extra-reference adds a reference to a file
that exists only while signing (it is removed afterwards), for packages that name a file they do
not hold. With a time stamping authority's key and certificate, an RFC 3161 time stamp (openssl
ts) over the canonical SignatureValue is added as an unsigned property.
"""

import argparse
import base64
import os
import pathlib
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


def template(files, method):
    references = "".join(
        f'<Reference URI="{urllib.parse.quote(name)}"><DigestMethod Algorithm="{SHA256}"/>'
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


def sign(folder, key, cert, chain=None, method="rsa-sha256", extra=None, tsa=None):
    folder = pathlib.Path(folder)
    files = package_files(folder)
    extra_file = None
    if extra:
        extra_file = folder / extra
        extra_file.parent.mkdir(parents=True, exist_ok=True)
        extra_file.write_text("named by the signature, left out of the package\n")
        files = sorted(files + [extra])
    (folder / "META-INF").mkdir(exist_ok=True)
    template_file = folder / TEMPLATE
    template_file.write_text(template(files, method), encoding="utf-8")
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
    args = parser.parse_args()
    tsa = (os.path.abspath(args.tsa_key), os.path.abspath(args.tsa_cert)) if args.tsa_key else None
    sign(args.folder, os.path.abspath(args.key), os.path.abspath(args.cert),
         os.path.abspath(args.chain) if args.chain else None, args.method, args.extra_reference,
         tsa)


if __name__ == "__main__":
    main()
