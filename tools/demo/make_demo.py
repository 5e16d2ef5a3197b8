#!/usr/bin/env python3
"""Builds the demo download server's content and the demo Wine-style prefix.

    make_demo.py --out DIR --base-url https://127.0.0.1:PORT --version X.Y.Z [--user NAME]

Packs every sample folder extensions/<id> (each holds CSXS/manifest.xml) into a ZXP package,
signed with a demo certificate (../sign_package.py; an entry marked "unsigned" is left unsigned
to show the warning), and writes, under DIR:
  www/updater/manifest.json     the demo catalogue (versions read from each CSXS/manifest.xml)
  www/packages/<id>.zxp         the packages
  www/updater/launcher/latest.json   an update feed offering the running version (no update)
  signing/cert.pem, key.pem     the self-signed demo certificate the packages are signed with
  tls/cert.pem, tls/key.pem     a self-signed certificate for 127.0.0.1 that the demo server
                                speaks HTTPS with; the launcher trusts it through SSL_CERT_FILE
  windows-hosts.reg             the same host registrations for a real Wine prefix, as reg.exe
                                imports them (scripts/run --windows)
  prefix/                       a Wine-style prefix: system.reg with Premiere Pro and After
                                Effects registered and Photoshop absent, the user's roaming
                                folder, dosdevices/c: -> ../drive_c, and the older copies under
                                preinstalled/ already installed. The hosts' programs are not
                                there, so "Open in …" shows the launch failure message
The prefix's user data (installed extensions, downloads) is kept when it exists already, so a
rebuild does not undo what the user did in the demo.
"""

import argparse
import base64
import getpass
import hashlib
import io
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
import sign_package  # noqa: E402  (tools/sign_package.py, the packages' signer)
FIXED_TIME = (2026, 1, 1, 0, 0, 0)  # packages are byte-for-byte reproducible

ICON_SVG = """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 44 44">
<rect width="44" height="44" rx="10" fill="#155cfb"/>
<circle cx="22" cy="22" r="11" fill="none" stroke="#ffffff" stroke-width="4"/>
</svg>
"""

SYSTEM_REG = r"""WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\Adobe\\After Effects] 1767225600
#time=1dc7b1c00000000

[Software\\Adobe\\After Effects\\24.0] 1767225600
#time=1dc7b1c00000000
"InstallPath"="C:\\Program Files\\Adobe\\Adobe After Effects 2024\\"

[Software\\Adobe\\Premiere Pro] 1767225600
#time=1dc7b1c00000000

[Software\\Adobe\\Premiere Pro\\23.0] 1767225600
#time=1dc7b1c00000000
"InstallPath"="C:\\Program Files\\Adobe\\Adobe Premiere Pro 2023\\"

[Software\\Adobe\\Premiere Pro\\24.0] 1767225600
#time=1dc7b1c00000000
"InstallPath"="C:\\Program Files\\Adobe\\Adobe Premiere Pro 2024\\"

[Software\\Adobe\\Premiere Pro\\CurrentVersion] 1767225600
#time=1dc7b1c00000000
"""

def write_if_changed(path: pathlib.Path, data: bytes) -> None:
    if path.exists() and path.read_bytes() == data:
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def bundle_version(folder: pathlib.Path) -> str:
    text = (folder / "CSXS" / "manifest.xml").read_text(encoding="utf-8")
    match = re.search(r'ExtensionBundleVersion="([^"]*)"', text)
    if not match:
        raise SystemExit(f"{folder}: CSXS/manifest.xml has no ExtensionBundleVersion")
    return match.group(1)


def package_bytes(folder: pathlib.Path) -> bytes:
    """A ZXP package (a ZIP archive) of `folder`, with folder entries, in sorted order."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for path in sorted(folder.rglob("*")):
            name = path.relative_to(folder).as_posix()
            if path.is_dir():
                info = zipfile.ZipInfo(name + "/", FIXED_TIME)
                info.external_attr = 0o40755 << 16
                archive.writestr(info, b"")
            else:
                info = zipfile.ZipInfo(name, FIXED_TIME)
                info.compress_type = zipfile.ZIP_DEFLATED
                info.external_attr = 0o100644 << 16
                archive.writestr(info, path.read_bytes())
    return buffer.getvalue()


def signing_certificate(out: pathlib.Path) -> tuple:
    """The demo's signing key and self-signed certificate, made once."""
    signing = out / "signing"
    key, cert = signing / "key.pem", signing / "cert.pem"
    if not (key.exists() and cert.exists()):
        signing.mkdir(parents=True, exist_ok=True)
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650",
             "-subj", "/CN=Korvale Demo Signer/O=Korvale", "-keyout", str(key), "-out", str(cert)],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return key, cert


def signed_package_bytes(folder: pathlib.Path, key: pathlib.Path, cert: pathlib.Path) -> bytes:
    """The package of `folder` with META-INF/signatures.xml made by the demo certificate."""
    with tempfile.TemporaryDirectory() as work:
        copy = pathlib.Path(work) / folder.name
        shutil.copytree(folder, copy)
        sign_package.sign(copy, key, cert)
        return package_bytes(copy)


def build_www(out: pathlib.Path, base_url: str, plugins: list) -> None:
    key, cert = signing_certificate(out)
    entries = []
    for plugin in plugins:
        folder = HERE / "extensions" / plugin["id"]
        data = package_bytes(folder) if plugin.get("unsigned") else signed_package_bytes(folder, key, cert)
        write_if_changed(out / "www" / "packages" / f"{plugin['id']}.zxp", data)
        icon = None
        if plugin.get("icon"):
            # Inline: the web view does not trust the demo server's self-signed certificate.
            icon = "data:image/svg+xml;base64," + base64.b64encode(ICON_SVG.encode()).decode()
        entries.append(
            {
                "id": plugin["id"],
                "name": plugin["name"],
                "icon": icon,
                "description": plugin.get("description"),
                "hostApp": plugin["hostApp"],
                "minHostVersion": plugin.get("minHostVersion"),
                "latestVersion": bundle_version(folder),
                "zxpUrl": f"{base_url}/packages/{plugin['id']}.zxp",
                "sha256": None if plugin.get("noSha256") else hashlib.sha256(data).hexdigest(),
                "changelogUrl": None,
            }
        )
    text = json.dumps({"schemaVersion": 1, "plugins": entries}, ensure_ascii=False, indent=2)
    write_if_changed(out / "www" / "updater" / "manifest.json", (text + "\n").encode("utf-8"))


def build_feed(out: pathlib.Path, base_url: str, version: str) -> None:
    """An update feed that offers the running version, so the banner stays hidden."""
    feed = {
        "version": version,
        "notes": "The demo offers no update.",
        "pub_date": "2026-01-01T00:00:00Z",
        "url": f"{base_url}/updater/launcher/korvale-launcher",
        "signature": "none: this feed never offers an update",
    }
    text = json.dumps(feed, indent=2) + "\n"
    write_if_changed(out / "www" / "updater" / "launcher" / "latest.json", text.encode("utf-8"))


def build_certificate(out: pathlib.Path) -> None:
    tls = out / "tls"
    if (tls / "cert.pem").exists() and (tls / "key.pem").exists():
        return
    tls.mkdir(parents=True, exist_ok=True)
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650",
         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
         "-keyout", str(tls / "key.pem"), "-out", str(tls / "cert.pem")],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def windows_hosts_reg() -> str:
    """SYSTEM_REG's keys and values in the registry editor's import format."""
    lines = ["REGEDIT4"]
    for line in SYSTEM_REG.splitlines()[1:]:
        if line.startswith("["):
            key = line[1:line.index("]")].replace("\\\\", "\\")
            lines += ["", f"[HKEY_LOCAL_MACHINE\\{key}]"]
        elif line.startswith('"'):
            lines.append(line)
    return "\r\n".join(lines) + "\r\n"


def build_prefix(out: pathlib.Path, user: str) -> None:
    write_if_changed(out / "windows-hosts.reg", windows_hosts_reg().encode("utf-8"))
    prefix = out / "prefix"
    write_if_changed(prefix / "system.reg", SYSTEM_REG.encode("utf-8"))
    dosdevices = prefix / "dosdevices"
    dosdevices.mkdir(parents=True, exist_ok=True)
    if not os.path.lexists(dosdevices / "c:"):
        os.symlink("../drive_c", dosdevices / "c:")
    extensions = prefix / "drive_c" / "users" / user / "AppData" / "Roaming" / "Adobe" / "CEP" / "extensions"
    extensions.mkdir(parents=True, exist_ok=True)
    stamp = prefix / ".demo-preinstalled"
    if stamp.exists():
        return  # the user's own installs and removals since then stay as they are
    for folder in sorted((HERE / "preinstalled").iterdir()):
        shutil.copytree(folder, extensions / folder.name, dirs_exist_ok=True)
    stamp.write_text("preinstalled\n")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("--base-url", required=True)
    parser.add_argument("--version", required=True, help="the launcher's own version")
    parser.add_argument("--user", default=os.environ.get("USER") or getpass.getuser())
    args = parser.parse_args()
    plugins = json.loads((HERE / "extensions.json").read_text(encoding="utf-8"))["plugins"]
    build_www(args.out, args.base_url.rstrip("/"), plugins)
    build_feed(args.out, args.base_url.rstrip("/"), args.version)
    build_certificate(args.out)
    build_prefix(args.out, args.user)


if __name__ == "__main__":
    main()
