#!/usr/bin/python3
"""Writes app/resources/licenses/: Licenses.json (the Acknowledgements tab's list) and one licence text per entry.

Each Debian entry's text is the copyright file of its source packages as installed on this machine
(/usr/share/doc/<binary package>/copyright, several joined with a rule between them). Many of those only point to
a licence text under /usr/share/common-licenses/ (GPL-2, LGPL-2.1, Apache-2.0, ...): each text referred to is copied
into common-licenses/ here, listed by the entry under "commonLicenses" (resource names, like "licenseFile") and named
in a closing line of the entry's text, so that the texts ship whole. The other entries' texts are kept by hand in the
folder and left alone. Every entry also names what it covers, which the build-tree test
(app/tests/ui/LicensesResourceTest.cpp) checks against the libraries the built programs load:
  "debianSources": Debian source packages; "libraries": file names of libraries that come from no Debian package.

Run with Debian's interpreter after installing the project's packages (scripts/setup), then review the diff:
  /usr/bin/python3 tools/licenses/make_licenses.py
"""
import json
import pathlib
import re
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
OUT = ROOT / "app" / "resources" / "licenses"
COMMON = pathlib.Path("/usr/share/common-licenses")
COMMON_OUT = "common-licenses"

# (id, name, licence type, Debian source packages or None for a hand-kept text, copyright line or None to take it
#  from the copyright file, libraries outside Debian). In display order.
ENTRIES = [
    ("parakeet", "Parakeet TDT speech model (NVIDIA)", "CC-BY-4.0", None,
     "Copyright (c) NVIDIA Corporation", []),
    ("silero-vad", "Silero VAD v4 model", "MIT", None, "Copyright (c) 2020-present Silero Team", []),
    ("onnxruntime", "ONNX Runtime", "MIT", None, "Copyright (c) Microsoft Corporation", ["libonnxruntime.so.1"]),
    ("qt6-base", "Qt 6 (Core, GUI, Widgets, Network, D-Bus, Concurrent)", "LGPL-3.0-only", ["qt6-base"],
     "Copyright (C) The Qt Company Ltd. and other contributors", []),
    ("qt6-svg", "Qt SVG", "LGPL-3.0-only", ["qt6-svg"], "Copyright (C) The Qt Company Ltd.", []),
    ("qt6-websockets", "Qt WebSockets", "LGPL-3.0-only", ["qt6-websockets"], "Copyright (C) The Qt Company Ltd.", []),
    ("qt6-webengine", "Qt WebEngine and Qt WebChannel (message window)", "LGPL-3.0-only",
     ["qt6-webengine", "qt6-webchannel"], "Copyright (C) The Qt Company Ltd., The Chromium Authors and others", []),
    ("qcoro", "QCoro", "MIT", ["qcoro"], None, []),
    ("grpc", "gRPC", "Apache-2.0", ["grpc"], None, []),
    ("protobuf", "Protocol Buffers", "BSD-3-Clause", ["protobuf"], None, []),
    ("abseil", "Abseil", "Apache-2.0", ["abseil"], None, []),
    ("c-ares", "c-ares", "MIT", ["c-ares"], "Copyright (c) 1998 Massachusetts Institute of Technology, "
     "Copyright (c) 2004 - 2022 Daniel Stenberg et al.", []),
    ("re2", "RE2", "BSD-3-Clause", ["re2"], None, []),
    ("openssl", "OpenSSL", "Apache-2.0", ["openssl"], None, []),
    ("nghttp2", "nghttp2", "MIT", ["nghttp2"], None, []),
    ("asio", "Asio", "BSL-1.0", ["asio"], None, []),
    ("fmt", "{fmt}", "MIT", ["fmtlib"], None, []),
    ("icu", "ICU", "Unicode-DFS-2016", ["icu"], None, []),
    ("libsoxr", "SoX Resampler library (libsoxr)", "LGPL-2.1-or-later", ["libsoxr"], None, []),
    ("kissfft", "KISS FFT", "BSD-3-Clause", ["kissfft"], None, []),
    ("pulseaudio", "PulseAudio client library", "LGPL-2.1-or-later", ["pulseaudio"], None, []),
    ("sound-codecs", "Sound file and codec libraries (libsndfile, FLAC, Ogg, Vorbis, Opus, LAME, mpg123)",
     "LGPL-2.1-or-later and BSD-3-Clause",
     ["libsndfile", "flac", "libogg", "libvorbis", "opus", "lame", "mpg123"],
     "Copyright (C) Erik de Castro Lopo, Xiph.Org Foundation and others", []),
    ("libasyncns", "libasyncns", "LGPL-2.1-or-later", ["libasyncns"], None, []),
    ("at-spi2-core", "AT-SPI 2 (libatspi)", "LGPL-2.1-or-later", ["at-spi2-core"], None, []),
    ("dbus", "D-Bus library", "AFL-2.1 or GPL-2.0-or-later", ["dbus"], None, []),
    ("systemd", "libsystemd", "LGPL-2.1-or-later", ["systemd"], None, []),
    ("libplist", "libplist", "LGPL-2.1-or-later", ["libplist"], None, []),
    ("libxml2", "libxml2 (helpers)", "MIT", ["libxml2"], None, []),
    ("minizip", "Minizip (helpers)", "Zlib", ["minizip"], None, []),
    ("x11", "X Window System client libraries (libX11, libxcb, XInput, XTest, xkbcommon and others)", "MIT",
     ["libx11", "libxau", "libxdmcp", "libxext", "libxi", "libxtst", "libxcb", "libice", "libsm", "xcb-util",
      "xcb-util-image", "xcb-util-keysyms", "xcb-util-renderutil", "xcb-util-wm", "libxkbcommon"],
     "Copyright The X.Org Foundation and others", []),
    ("libglvnd", "libglvnd (OpenGL and EGL dispatch)", "MIT", ["libglvnd"], None, []),
    ("fontconfig", "Fontconfig", "MIT", ["fontconfig"], "Copyright (C) 2000-2007 Keith Packard and others", []),
    ("freetype", "FreeType", "FTL or GPL-2.0-or-later", ["freetype"], None, []),
    ("harfbuzz", "HarfBuzz", "MIT", ["harfbuzz"], "Copyright (C) The HarfBuzz authors", []),
    ("graphite2", "Graphite2", "LGPL-2.1-or-later or MPL-2.0", ["graphite2"], None, []),
    ("libpng", "libpng", "Libpng", ["libpng1.6"], None, []),
    ("md4c", "MD4C", "MIT", ["md4c"], None, []),
    ("double-conversion", "double-conversion", "BSD-3-Clause", ["double-conversion"], None, []),
    ("libb2", "BLAKE2 (libb2)", "CC0-1.0", ["libb2"], "Written in 2012 by Samuel Neves", []),
    ("glib", "GLib", "LGPL-2.1-or-later", ["glib2.0"], "Copyright (C) The GLib authors", []),
    ("pcre2", "PCRE2", "BSD-3-Clause", ["pcre2"], None, []),
    ("libffi", "libffi", "MIT", ["libffi"], None, []),
    ("compression", "Compression libraries (zlib, Brotli, Zstandard, LZ4, XZ)",
     "Zlib, MIT, BSD-3-Clause, BSD-2-Clause and public domain", ["zlib", "brotli", "libzstd", "lz4", "xz-utils"],
     "Copyright (C) Jean-loup Gailly and Mark Adler, Google Inc., Meta Platforms, Yann Collet and others", []),
    ("expat", "Expat", "MIT", ["expat"], None, []),
    ("security", "Kerberos, libgcrypt, libgpg-error, keyutils and libcom_err",
     "MIT and LGPL-2.1-or-later", ["krb5", "libgcrypt20", "libgpg-error", "keyutils", "e2fsprogs"],
     "Copyright Massachusetts Institute of Technology, g10 Code GmbH, Red Hat and others", []),
    ("libproxy", "libproxy", "LGPL-2.1-or-later", ["libproxy"], "Copyright (C) 2006-2010 Nathaniel McCallum and others", []),
    ("system-utility", "libbsd, libmd, libcap and libuuid", "BSD-3-Clause and others",
     ["libbsd", "libmd", "libcap2", "util-linux"], "Copyright The Regents of the University of California and others",
     []),
    ("glibc", "GNU C Library", "LGPL-2.1-or-later", ["glibc"], None, []),
    ("gcc", "GCC runtime libraries (libstdc++, libgcc)", "GPL-3.0-or-later WITH GCC-exception-3.1", ["gcc-12"],
     "Copyright (C) Free Software Foundation, Inc.", []),
]


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def installed_binaries_by_source():
    out = run("dpkg-query", "-W", "-f", "${binary:Package}\t${source:Package}\t${db:Status-Status}\n")
    by_source = {}
    for line in out.splitlines():
        binary, source, status = line.split("\t")
        if status == "installed":
            by_source.setdefault(source, []).append(binary.split(":")[0])
    return by_source


def copyright_file(source, by_source):
    for binary in sorted(by_source.get(source, [])):
        path = pathlib.Path("/usr/share/doc") / binary / "copyright"
        if path.is_file():
            return path
    sys.exit(f"no installed copyright file for the Debian source package {source}")


def copyright_line(text):
    """The first copyright holder line of the file (the 'Files: *' stanza's first line in the machine-readable form)."""
    match = re.search(r"^Files:\s*\*\s*$.*?^Copyright:[ \t]*(.*?)^\S", text, re.M | re.S)
    lines = [l.strip() for l in match.group(1).splitlines() if l.strip() not in ("", ".")] if match else []
    if lines:
        line = lines[0]
    else:
        match = re.search(r"^[ \t]*(Copyright\b.*?)$", text, re.M | re.I)
        if not match:
            sys.exit("no copyright line found")
        line = match.group(1).strip()
    line = re.sub(r"^Copyright:\s*", "", line)
    return line if line.lower().startswith(("copyright", "(c)", "©")) else "Copyright " + line


def common_licenses(text):
    """The licence texts under /usr/share/common-licenses/ that `text` refers to, by their file names there (a link,
    such as GPL, by the file it points to), with the GPL-3 that the LGPL-3 adds its permissions to."""
    names = set()
    for match in re.finditer(r"/usr/share/common-licenses/(\{[^}]*\}|[A-Za-z0-9.+-]*[A-Za-z0-9+])", text):
        for name in match.group(1).strip("{}").split(","):
            path = COMMON / name.strip()
            if not path.is_file():
                sys.exit(f"{path} is referred to and missing")
            names.add(path.resolve().name)
    if "LGPL-3" in names:
        names.add("GPL-3")
    return sorted(names)


def main():
    by_source = installed_binaries_by_source()
    listed = []
    copied = set()
    for entry_id, name, licence, sources, holder, libraries in ENTRIES:
        common = []
        file_name = f"licenses/{entry_id}.txt"
        target = OUT / f"{entry_id}.txt"
        if sources:
            parts = []
            for source in sources:
                text = copyright_file(source, by_source).read_text(encoding="utf-8").strip()
                parts.append(text if len(sources) == 1 else f"=== {source} ===\n\n{text}")
            common = common_licenses("\n".join(parts))
            if common:
                parts.append("The licence texts referred to above under /usr/share/common-licenses/ ship with this "
                             f"application in its licenses/{COMMON_OUT}/ folder: {', '.join(common)}.")
            target.write_text("\n\n\n".join(parts) + "\n", encoding="utf-8")
            if holder is None:
                holder = copyright_line(parts[0])
        elif not target.is_file():
            sys.exit(f"{target} is kept by hand and missing")
        item = {"id": entry_id, "name": name, "copyright": holder, "licenseType": licence, "licenseFile": file_name}
        if common:
            item["commonLicenses"] = [f"licenses/{COMMON_OUT}/{name}" for name in common]
            copied.update(common)
        if sources:
            item["debianSources"] = sources
        if libraries:
            item["libraries"] = libraries
        listed.append(item)
    shutil.rmtree(OUT / COMMON_OUT, ignore_errors=True)
    (OUT / COMMON_OUT).mkdir()
    for name in sorted(copied):
        (OUT / COMMON_OUT / name).write_text((COMMON / name).read_text(encoding="utf-8"), encoding="utf-8")
    (OUT / "Licenses.json").write_text(json.dumps(listed, indent=2, ensure_ascii=False) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
