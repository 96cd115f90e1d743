#!/usr/bin/python3
"""Reads a Windows program's resources back on Linux and checks what Windows reads of them:
the manifest, the version block and the icon, and that the program needs no MinGW DLL.
Usage: check_resources.py [--console] [--stripped] PROGRAM.exe
  --console   the console program vostrelan-cli.exe (no DPI settings, no Common Controls)
  --stripped  the package's copy: no symbol table, no debugging sections
(needs python3-pefile; prints one line per check)"""
import os
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

ASM1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10",
}
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "ole32.dll", "oleaut32.dll", "shell32.dll",
               "shlwapi.dll", "urlmon.dll", "advapi32.dll", "msvcrt.dll", "ws2_32.dll", "comctl32.dll",
               "comdlg32.dll", "bcrypt.dll", "crypt32.dll", "version.dll", "wintrust.dll"}

failures = []


def check(what, ok, detail=""):
    print(f"{'ok  ' if ok else 'FAIL'} {what}{': ' + detail if detail else ''}")
    if not ok:
        failures.append(what)


def resources(pe, type_id):
    """{(name, language): bytes} of one resource type."""
    found = {}
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != type_id:
            continue
        for name in entry.directory.entries:
            for lang in name.directory.entries:
                data = lang.data.struct
                found[(name.id, lang.id)] = pe.get_data(data.OffsetToData, data.Size)
    return found


def check_manifest(pe, console):
    manifests = resources(pe, pefile.RESOURCE_TYPE["RT_MANIFEST"])
    check("one manifest, resource 1", [k[0] for k in manifests] == [1], str(list(manifests)))
    if not manifests:
        return
    root = ET.fromstring(next(iter(manifests.values())))
    identity = root.find(f"{ASM1}assemblyIdentity")
    check("assembly identity 1.0.0.0 named after the product",
          identity is not None and identity.get("version") == "1.0.0.0" and "Vostrelan" in identity.get("name", ""),
          str(identity.attrib if identity is not None else None))
    level = root.find(f".//{ASM3}requestedExecutionLevel")
    check("runs as invoker without UI access",
          level is not None and level.get("level") == "asInvoker" and level.get("uiAccess") == "false")
    settings = root.find(f"{ASM3}application/{ASM3}windowsSettings")
    values = {child.tag.split("}")[1]: child.text for child in (settings if settings is not None else [])}
    check("long paths", values.get("longPathAware") == "true", str(values))
    check("UTF-8 as the active code page", values.get("activeCodePage") == "UTF-8", str(values))
    if console:
        return check_compatibility(root)
    check("DPI awareness permonitorv2,system", values.get("dpiAwareness") == "permonitorv2,system", str(values))
    check("the older DPI-aware flag is true", values.get("dpiAware") == "true", str(values))
    controls = [d.find(f"{ASM1}assemblyIdentity") for d in root.iter(f"{ASM1}dependentAssembly")]
    check("depends on Common Controls 6.0.0.0",
          any(c is not None and c.get("name") == "Microsoft.Windows.Common-Controls" and c.get("version") == "6.0.0.0"
              for c in controls))
    check_compatibility(root)


def check_compatibility(root):
    ids = {entry.get("Id") for entry in root.iter(f"{COMPAT}supportedOS")}
    check("compatible with Windows 7, 8, 8.1 and 10", ids == set(SUPPORTED_OS), str(sorted(ids)))


def check_version(pe, name, console):
    fixed = pe.VS_FIXEDFILEINFO[0]
    version = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16,
               fixed.FileVersionLS & 0xFFFF)
    check("file version 1.0.0.0", version == (1, 0, 0, 0), str(version))
    texts = {}
    for info in pe.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            texts.update({k.decode(): v.decode() for k, v in table.entries.items()})
    description = "Vostrelan command line" if console else "Vostrelan"
    for key, value in [("ProductVersion", "1.0.0"), ("ProductName", "Vostrelan"),
                       ("FileDescription", description), ("CompanyName", "Vostrelan"),
                       ("OriginalFilename", name), ("LegalCopyright", "Copyright (C) 2026 Vostrelan")]:
        check(f"{key} is {value}", texts.get(key) == value, repr(texts.get(key)))


def check_icon(pe):
    groups = resources(pe, pefile.RESOURCE_TYPE["RT_GROUP_ICON"])
    images = {k[0]: v for k, v in resources(pe, pefile.RESOURCE_TYPE["RT_ICON"]).items()}
    check("one icon group, resource 1", [k[0] for k in groups] == [1], str(list(groups)))
    if not groups:
        return
    group = next(iter(groups.values()))
    _, _, count = struct.unpack_from("<HHH", group)
    sizes = []
    for i in range(count):
        width, height, _, _, _, bits, _, image_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        width, height = width or 256, height or 256
        image = images.get(image_id, b"")
        if image.startswith(b"\x89PNG"):
            # Colour type 6 (RGBA) at 8 bits a channel: 32 bits a pixel.
            png_bits = 32 if image[24] == 8 and image[25] == 6 else image[24]
            ok = png_bits == 32 and struct.unpack(">II", image[16:24]) == (width, height)
        else:
            header_bits = struct.unpack_from("<H", image, 14)[0] if len(image) > 16 else 0
            ok = bits == 32 and header_bits == 32
        sizes.append(width)
        check(f"icon {width}x{height} in 32-bit colour", ok and width == height)
    check("icon sizes 256, 128, 64, 32, 24, 16", sorted(sizes, reverse=True) == [256, 128, 64, 32, 24, 16], str(sizes))


def check_imports(pe, console):
    dlls = sorted(entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT)
    check("needs only system DLLs (no MinGW runtime, no loader import)", set(dlls) <= SYSTEM_DLLS, str(dlls))
    if console:
        check("a console program", pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"])
    else:
        check("a windowed program", pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])
    check("64-bit", pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])


def check_stripped(pe):
    debug = [s.Name.rstrip(b"\0").decode() for s in pe.sections if s.Name.startswith(b".debug") or s.Name.startswith(b"/")]
    check("stripped: no symbol table", pe.FILE_HEADER.NumberOfSymbols == 0, str(pe.FILE_HEADER.NumberOfSymbols))
    check("stripped: no debugging sections", not debug, str(debug))


def main():
    args = sys.argv[1:]
    console = "--console" in args
    stripped = "--stripped" in args
    program = [a for a in args if not a.startswith("--")][0]
    pe = pefile.PE(program)
    check_manifest(pe, console)
    check_version(pe, os.path.basename(program), console)
    check_icon(pe)
    check_imports(pe, console)
    if stripped:
        check_stripped(pe)
    print(f"resources: {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
