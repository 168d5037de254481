#!/usr/bin/python3
"""Writes the zip archives of the download tests into the folder given as the only argument.

Unix modes (file type and permissions) are stored in the upper 16 bits of the external attributes with the
"made by Unix" host byte, as Info-ZIP does. Application bundles carry an executable that touches the file named
by $HALVO_TEST_MARKER when it starts.
"""

import os
import plistlib
import stat
import sys
import zipfile

OUT = sys.argv[1]
STARTER = b'#!/bin/sh\n[ -n "$HALVO_TEST_MARKER" ] && echo "$0" > "$HALVO_TEST_MARKER"\nexit 0\n'


def info(name, mode, date=(2021, 3, 4, 5, 6, 8)):
    zi = zipfile.ZipInfo(name, date_time=date)
    zi.create_system = 3
    zi.external_attr = mode << 16
    if stat.S_ISDIR(mode):
        zi.external_attr |= 0x10
    zi.compress_type = zipfile.ZIP_DEFLATED
    return zi


def file(name, data=b"", mode=0o644, **kw):
    return (info(name, stat.S_IFREG | mode, **kw), data)


def folder(name, mode=0o755):
    return (info(name.rstrip("/") + "/", stat.S_IFDIR | mode), b"")


def link(name, target):
    return (info(name, stat.S_IFLNK | 0o777), target.encode())


def bundle(prefix, name="Tool"):
    plist = plistlib.dumps({"CFBundleExecutable": name, "CFBundleIdentifier": "com.example." + name})
    return [
        folder(prefix + name + ".app"),
        folder(prefix + name + ".app/Contents"),
        file(prefix + name + ".app/Contents/Info.plist", plist),
        folder(prefix + name + ".app/Contents/bin"),
        file(prefix + name + ".app/Contents/bin/" + name, STARTER, 0o755),
    ]


def write(name, entries):
    with zipfile.ZipFile(os.path.join(OUT, name), "w") as z:
        for zi, data in entries:
            z.writestr(zi, data)


os.makedirs(OUT, exist_ok=True)

write("plain.zip", [
    file("top.txt", b"top\n"),
    folder("dir"),
    file("dir/inner.txt", b"inner\n", 0o640),
    file("dir/run.sh", b"#!/bin/sh\n", 0o755),
    file("implicit/parent/deep.txt", b"deep\n"),
    file("setuid.bin", b"x", 0o6755),
    folder("sticky", 0o1777),
    folder("readonly", 0o555),
    file("readonly/kept.txt", b"kept\n", 0o444),
    link("dir/link", "inner.txt"),
    link("dir/uplink", "../top.txt"),
    file("./dot/./x.txt", b"x\n"),
    file("__MACOSX/._top.txt", b"resource fork"),
])

# A file written by another tool: no Unix mode.
with zipfile.ZipFile(os.path.join(OUT, "dos.zip"), "w") as z:
    zi = zipfile.ZipInfo("dos.txt", date_time=(2020, 1, 2, 3, 4, 6))
    zi.create_system = 0
    z.writestr(zi, b"dos\n")

write("slip-dotdot.zip", [file("good.txt", b"good"), file("../evil.txt", b"evil")])
write("slip-nested.zip", [file("good.txt", b"good"), file("a/../../evil.txt", b"evil")])
write("slip-absolute.zip", [file("good.txt", b"good"), file("/tmp/halvo-slip-absolute/evil.txt", b"evil")])
write("link-absolute.zip", [file("good.txt", b"good"), link("passwd", "/etc/passwd")])
write("link-outside.zip", [file("good.txt", b"good"), link("sub/out", "../../outside")])
write("link-named-climb.zip", [file("good.txt", b"good"), link("x", "."), link("y", "x/..")])
write("link-too-long.zip", [file("good.txt", b"good"), link("long", "a/" * 2100)])

# Hostile names and zip bombs: each is refused before anything is written.
write("slip-nul.zip", [file("good.txt", b"good"), file("..Z/evil.txt", b"evil")])
with open(os.path.join(OUT, "slip-nul.zip"), "r+b") as f:
    data = f.read()
    f.seek(0)
    f.write(data.replace(b"..Z/", b"..\x00/"))  # same length; the CRC covers the data, not the name
write("name-escape.zip", [file("good.txt", b"good"), file("evil\x1b[2J.txt", b"evil")])
write("name-newline.zip", [file("good.txt", b"good"), file("forged\nline.txt", b"evil")])
write("name-too-long.zip", [file("good.txt", b"good"), file("a" * 256, b"evil")])
write("nested-too-deep.zip", [file("good.txt", b"good"), file("d/" * 128 + "evil.txt", b"evil")])
write("bomb-ratio.zip", [file("good.txt", b"good"), file("zeros.bin", bytes(17 << 20))])
write("bomb-count.zip", [file("f%03d.txt" % i, b"x") for i in range(11)])
write("bomb-total.zip", [file("good.txt", b"good"), file("big.bin", bytes(2000))])
# A folder without search permission listed before its subfolder: it can be closed only after the subfolder.
write("locked-first.zip", [folder("locked/sub", 0o755), file("locked/sub/f.txt", b"f\n"), folder("locked", 0o400)])

write("through-link.zip", [file("planted/evil.txt", b"evil")])
write("replace.zip", [file("victim.txt", b"new\n"), link("swapped", "victim.txt")])

# A stored entry whose bytes no longer match its CRC.
with zipfile.ZipFile(os.path.join(OUT, "crc.zip"), "w", zipfile.ZIP_STORED) as z:
    z.writestr("data.txt", b"A" * 1000)
with open(os.path.join(OUT, "crc.zip"), "r+b") as f:
    data = f.read()
    at = data.index(b"A" * 1000)
    f.seek(at + 500)
    f.write(b"B")
with open(os.path.join(OUT, "plain.zip"), "rb") as f:
    whole = f.read()
with open(os.path.join(OUT, "truncated.zip"), "wb") as f:
    f.write(whole[: len(whole) // 2])
with open(os.path.join(OUT, "not-a-zip.zip"), "wb") as f:
    f.write(b"this is no archive\n")

# Application archives.
write("Tool.zipx", bundle("") + [folder("__MACOSX"), file("__MACOSX/Tool.app/._Info.plist", b"fork")])
write("Nested.zipx", [folder("Folder")] + bundle("Folder/"))
write("TwoFolders.zipx", [file("A/a.txt", b"a"), file("B/b.txt", b"b")])
write("Slip.zipx", bundle("") + [file("../evil.txt", b"evil")])
write("LinkedExe.zipx", bundle("", "Real")[:-1] + [
    file("Real.app/Contents/bin/Other", STARTER, 0o755),
    link("Real.app/Contents/bin/Real", "Other"),
])
# A bundle's contents in a plain zip: saved as "Tool.app.zip", it unpacks into a folder named "Tool.app".
write("Tool.app.zip", [
    folder("Contents"),
    file("Contents/Info.plist", plistlib.dumps({"CFBundleExecutable": "Tool"})),
    folder("Contents/bin"),
    file("Contents/bin/Tool", STARTER, 0o755),
])
write("Pack.zip", [file("readme.txt", b"readme\n"), folder("docs"), file("docs/a.txt", b"a\n")])
