#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes the seed corpora of the fuzz targets in OUTDIR:

  OUTDIR/reader   small archives written by the peer tools (Info-ZIP zip,
                  7-Zip, bsdtar, Python's zipfile): stored, deflated, Zip64,
                  traditional and AES encryption (password "password"),
                  comments, folders, data descriptors, split sets
  OUTDIR/legacy   the compressed data of every shrunk, reduced and imploded
                  entry of the archives in --fixtures (when given and present),
                  each behind the fuzz target's small header
  OUTDIR/profile  profile files: the example profile and variants
  OUTDIR/methods  bzip2, LZMA, XZ, Zstandard and PPMd entries packed by 7-Zip,
                  Python's zipfile, liblzma and zstd, with the target's header
  OUTDIR/deflate64  Deflate64 entries packed by 7-Zip and a stream with the
                  long lengths

Peer tools that are missing are skipped with a message. Fixture archives are
only read; nothing is copied into the project.
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import zipfile

PASSWORD = "password"


def run(args, cwd):
    try:
        subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return True
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"make_seeds: {args[0]} skipped ({error})", file=sys.stderr)
        return False


def make_tree(root):
    os.makedirs(os.path.join(root, "ordner", "unter"), exist_ok=True)
    files = {
        "klein.txt": b"Kastello\n",
        "leer.txt": b"",
        "ordner/text.txt": b"Sicherung " * 200,
        "ordner/unter/zufall.bin": bytes((i * 7919 + 13) % 251 for i in range(3000)),
        "Umlaut \u00e4\u00f6\u00fc.txt": "\u00c4rger \u00fcber \u00d6l\n".encode("utf-8"),
    }
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    return sorted(files)


def reader_seeds(out, work):
    tree = os.path.join(work, "baum")
    names = make_tree(tree)
    z = lambda name: os.path.join(out, name)
    # Python's zipfile: stored, deflated, Zip64 records, comments, a data
    # descriptor written to a stream that cannot seek.
    for method, tag in ((zipfile.ZIP_STORED, "stored"), (zipfile.ZIP_DEFLATED, "deflated")):
        with zipfile.ZipFile(z(f"python-{tag}.zip"), "w", method) as a:
            a.comment = b"Kommentar des Archivs"
            for name in names:
                a.write(os.path.join(tree, name), name)
            a.writestr("ordner/", b"")
    with zipfile.ZipFile(z("python-zip64.zip"), "w", zipfile.ZIP_DEFLATED, allowZip64=True) as a:
        with a.open("gross.txt", "w", force_zip64=True) as f:
            f.write(b"Zip64 " * 100)

    class NoSeek:
        def __init__(self, f):
            self.f = f

        def write(self, b):
            return self.f.write(b)

        def flush(self):
            self.f.flush()

    with open(z("python-descriptor.zip"), "wb") as raw:
        with zipfile.ZipFile(NoSeek(raw), "w", zipfile.ZIP_DEFLATED) as a:
            a.writestr("strom.txt", b"ohne Groesse im Kopf " * 20)
            a.writestr("zwei.txt", b"zweiter Eintrag")
    # Info-ZIP zip: deflated with folders, traditional encryption, a split set.
    if shutil.which("zip"):
        run(["zip", "-q", "-r", z("infozip.zip"), "."], tree)
        run(["zip", "-q", "-r", "-P", PASSWORD, z("infozip-crypt.zip"), "."], tree)
        run(["zip", "-q", "-0", "-fd", z("infozip-stored-descriptor.zip"), "klein.txt", "ordner/text.txt"], tree)
    else:
        print("make_seeds: zip is missing, its seeds skipped", file=sys.stderr)
    # 7-Zip: AES-256 and traditional encryption, deflate64, bzip2 (unknown methods).
    if shutil.which("7zz"):
        run(["7zz", "a", "-tzip", "-mem=AES256", f"-p{PASSWORD}", z("7z-aes256.zip"), "."], tree)
        run(["7zz", "a", "-tzip", "-mem=AES128", f"-p{PASSWORD}", "-mx=0", z("7z-aes128-stored.zip"), "klein.txt"], tree)
        run(["7zz", "a", "-tzip", "-mem=ZipCrypto", f"-p{PASSWORD}", z("7z-zipcrypto.zip"), "."], tree)
        run(["7zz", "a", "-tzip", "-mm=Deflate64", z("7z-deflate64.zip"), "klein.txt"], tree)
        run(["7zz", "a", "-tzip", "-mm=BZip2", z("7z-bzip2.zip"), "klein.txt"], tree)
    else:
        print("make_seeds: 7zz is missing, its seeds skipped", file=sys.stderr)
    # bsdtar: its own writer with data descriptors.
    if shutil.which("bsdtar"):
        run(["bsdtar", "-a", "-cf", z("bsdtar.zip"), "."], tree)
        run(["bsdtar", "--format", "zip", "--options", "zip:compression=store", "-cf", z("bsdtar-stored.zip"), "."], tree)
    else:
        print("make_seeds: bsdtar is missing, its seeds skipped", file=sys.stderr)


def legacy_seeds(out, fixtures):
    if not fixtures or not os.path.isdir(fixtures):
        print(f"make_seeds: no fixtures at {fixtures}, legacy seeds from them skipped", file=sys.stderr)
        return
    count = 0
    for folder, _, files in sorted(os.walk(fixtures)):
        for name in sorted(files):
            path = os.path.join(folder, name)
            try:
                archive = zipfile.ZipFile(path)
                infos = archive.infolist()
            except Exception:
                continue
            with open(path, "rb") as f:
                data = f.read()
            for info in infos:
                if info.compress_type not in range(1, 7) or info.flag_bits & 1:
                    continue
                start = info.header_offset
                if data[start:start + 4] != b"PK\x03\x04":
                    continue
                name_len, extra_len = struct.unpack_from("<HH", data, start + 26)
                begin = start + 30 + name_len + extra_len
                packed = data[begin:begin + info.compress_size]
                if len(packed) > 64 * 1024 or info.file_size > 1 << 20:
                    continue  # small seeds fuzz faster; the big ones add nothing new
                header = bytes([info.compress_type - 1, info.flag_bits & 0xFF]) + struct.pack("<I", info.file_size) + b"\0"
                count += 1
                with open(os.path.join(out, f"{count:03d}-m{info.compress_type}"), "wb") as f:
                    f.write(header + packed)
    print(f"make_seeds: {count} legacy seeds from the fixtures")


def entries_of(path, methods):
    """(method, flags, size, packed) of the unencrypted entries with one of methods."""
    with open(path, "rb") as f:
        data = f.read()
    for info in zipfile.ZipFile(path).infolist():
        if info.compress_type not in methods or info.flag_bits & 1:
            continue
        start = info.header_offset
        name_len, extra_len = struct.unpack_from("<HH", data, start + 26)
        begin = start + 30 + name_len + extra_len
        yield info.compress_type, info.flag_bits, info.file_size, data[begin:begin + info.compress_size]


def method_seeds(out_methods, out_deflate64, source, work):
    """Entries of the read-only methods as the peers pack them."""
    sys.path.insert(0, os.path.join(source, "tests", "archive", "reader"))
    import method_archives
    tree = os.path.join(work, "methods")
    os.makedirs(tree)
    rng = random.Random(9)
    words = [b"Sicherung", b"Archiv", b"Datei", b"und", b"der", b"42", b"\n"]
    with open(os.path.join(tree, "text.txt"), "wb") as f:
        f.write(b" ".join(rng.choice(words) for _ in range(6000)))
    with open(os.path.join(tree, "rnd.bin"), "wb") as f:
        f.write(rng.randbytes(3000))
    with open(os.path.join(tree, "one"), "wb") as f:
        f.write(b"K")
    archives = []
    if shutil.which("7zz"):
        for option in ("-mm=Deflate64", "-mm=BZip2", "-mm=LZMA", "-mm=XZ", "-mm=PPMd", "-mm=PPMd -mo=2 -mmem=1m",
                       "-mm=PPMd -mo=16 -mmem=8m"):
            name = os.path.join(work, "m%d.zip" % len(archives))
            run(["7zz", "a", "-tzip", *option.split(), name, "."], tree)
            archives.append(name)
    else:
        print("make_seeds: 7zz is missing, its method seeds skipped", file=sys.stderr)
    for method in (zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA):
        name = os.path.join(work, "m%d.zip" % len(archives))
        with zipfile.ZipFile(name, "w", method) as z:
            for f in sorted(os.listdir(tree)):
                z.write(os.path.join(tree, f), f)
        archives.append(name)
    selector = {12: 0, 14: 1, 93: 2, 95: 3, 98: 4}
    count = 0
    for path in archives:
        for method, flags, size, packed in entries_of(path, (9, 12, 14, 93, 95, 98)):
            count += 1
            if method == 9:
                with open(os.path.join(out_deflate64, f"{count:03d}-peer"), "wb") as f:
                    f.write(struct.pack("<I", size) + b"\0" + packed)
            else:
                with open(os.path.join(out_methods, f"{count:03d}-m{method}"), "wb") as f:
                    f.write(bytes([selector[method], flags & 0xFF]) + struct.pack("<I", size) + b"\0" + packed)
    with open(os.path.join(tree, "text.txt"), "rb") as f:
        text = f.read()
    for method in ("xz", "zstd", "lzma", "bzip2"):
        if method == "zstd" and not shutil.which("zstd"):
            continue
        m, flags, packed = method_archives.pack(method, text)
        count += 1
        with open(os.path.join(out_methods, f"{count:03d}-m{m}"), "wb") as f:
            f.write(bytes([selector[m], flags]) + struct.pack("<I", len(text)) + b"\0" + packed)
    stream = method_archives.FixedDeflate64()
    for b in b"Sicherung ":
        stream.literal(b)
    stream.match(3000, 10)
    stream.match(3, 1, True)
    packed, made = stream.finish()
    with open(os.path.join(out_deflate64, "fixed-long-lengths"), "wb") as f:
        f.write(struct.pack("<I", len(made)) + b"\0" + packed)
    print(f"make_seeds: {count} method seeds from the peers")


def profile_seeds(out, source):
    with open(os.path.join(source, "examples", "beispiel.kst"), "rb") as f:
        example = f.read()
    with open(os.path.join(out, "beispiel.kst"), "wb") as f:
        f.write(example)
    with open(os.path.join(out, "beispiel-crlf.kst"), "wb") as f:
        f.write(example.replace(b"\n", b"\r\n"))
    variants = {
        "verschluesselt.kst": b"[Options]\nEncrypt=1\nPsw=enc1:AAAA\nEdtFTPPsw=0A1B2C\nCbxEncryptStrength=3\n"
                              b"[FTP]\nEdtFTPServer=ftp.example.org\nEdtFTPPort=0x15\n",
        "listen.kst": b"[Backup]\n0=/home/a/*.doc;*.xls|Briefe\n1=/etc/fstab|System|mehr\n2=\"  /x/ \"\n"
                      b"[Ignore]\n0=*.tmp\n1=\n[Info]\nLblCount=abc\nLblLastDate=01.02.2024 10:11:12\n",
        "alt.kst": b"[options]\nChkSaveBericht=1\nCbxShowProt=99\nEdtCompression=-5\n" + b"BackupDir=" + b"/a" * 1500 + b"\n",
    }
    for name, data in variants.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("--fixtures")
    args = parser.parse_args()
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    outdir = os.path.abspath(args.outdir)
    dirs = {k: os.path.join(outdir, k) for k in ("reader", "legacy", "profile", "methods", "deflate64")}
    work = os.path.join(outdir, "work")
    for d in list(dirs.values()) + [work]:
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    reader_seeds(dirs["reader"], work)
    legacy_seeds(dirs["legacy"], args.fixtures)
    profile_seeds(dirs["profile"], source)
    method_seeds(dirs["methods"], dirs["deflate64"], source, work)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
