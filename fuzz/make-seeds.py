#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/<target>/ from small inputs made
here: bookmark files, places databases, page calls and archives. Deterministic: running
it again gives the same files. Usage: python3 fuzz/make-seeds.py"""
import io
import json
import os
import random
import shutil
import sqlite3
import tempfile
import zipfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def corpus(target, seeds):
    folder = os.path.join(ROOT, target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data.encode("utf-8") if isinstance(data, str) else data)


def bookmark_files():
    link = lambda name, url: {"type": "url", "name": name, "url": url}
    folder = lambda name, children: {"type": "folder", "name": name, "children": children}
    roots = lambda bar, other: {"roots": {"bookmark_bar": {"children": bar}, "other": {"children": other}}}
    nested = [link("深", "http://deep/")]
    for depth in range(40):
        nested = [folder("层%d" % depth, nested)]
    files = {
        "typical.json": roots([link("书签", "https://example.com/?a=1&b=<2>"),
                               folder("工作", [link("Docs", "https://docs.example/"), folder("空", [])])],
                              [link("Other \"quoted\"", "http://other/")]),
        "nested.json": roots(nested, []),
        "nulls.json": {"roots": {"bookmark_bar": None, "other": {"children": [None, {"type": None}]}}},
        "wrong-types.json": {"roots": {"bookmark_bar": {"children": {"type": "url"}}}},
        "other-keys.json": {"checksum": "0", "version": 1, "roots": {"synced": {"children": []},
                                                                   "bookmark_bar": {"children": [link("a", "b")]}}},
        "synced.json": {"roots": {"bookmark_bar": {"children": []}, "synced": {"children": [
            link("手机", "https://m.example/"), folder("平板", [link("pad", "https://pad.example/")])]}}},
    }
    seeds = {name: json.dumps(value, ensure_ascii=False, indent=1) for name, value in files.items()}
    seeds["empty-object.json"] = "{}"
    seeds["array.json"] = "[1, 2, 3]"
    seeds["cut.json"] = seeds["typical.json"][:70]
    return seeds


def places_database(make):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "places.sqlite")
        db = sqlite3.connect(path)
        db.execute("PRAGMA page_size = 512")
        make(db)
        db.commit()
        db.close()
        with open(path, "rb") as f:
            return f.read()


def places_schema(db, links):
    """Firefox's tables with the columns read: its roots by their fixed identifiers, the links
    in the menu and a folder on the toolbar, a separator, and a tag that repeats a link."""
    db.execute("CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR)")
    db.execute("CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER, "
               "parent INTEGER, position INTEGER, title LONGVARCHAR, guid TEXT)")
    roots = [(1, 0, "", "root________"), (2, 1, "menu", "menu________"), (3, 1, "toolbar", "toolbar_____"),
             (4, 1, "tags", "tags________"), (5, 1, "unfiled", "unfiled_____"), (6, 1, "mobile", "mobile______"),
             (7, 3, "文件夹", "folder______"), (8, 4, "标签", "tagfolder___")]
    for position, (id, parent, title, guid) in enumerate(roots):
        db.execute("INSERT INTO moz_bookmarks (id, type, parent, position, title, guid) VALUES (?, 2, ?, ?, ?, ?)",
                   (id, parent, position, title, guid))
    db.execute("INSERT INTO moz_bookmarks (id, type, parent, position, guid) VALUES (9, 3, 2, 0, 'separator___')")
    for i, (title, url) in enumerate(links, start=10):
        db.execute("INSERT INTO moz_places (id, url, title) VALUES (?, ?, ?)", (i, url, title))
        parent = (2, 7, 6)[i % 3]
        db.execute("INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, guid) VALUES (?, 1, ?, ?, ?, ?, ?)",
                   (i, i, parent, len(links) - i, title, "link%08d" % i))
    db.execute("INSERT INTO moz_bookmarks (id, type, fk, parent, position, guid) VALUES (9999, 1, 10, 8, 0, 'tagentry____')")


def places_files():
    links = [("火狐 & <书签>", "https://example.com/"), (None, "http://untitled/"), ("query", "place:sort=8")]
    many = [("link %d" % i, "http://host/%d" % i) for i in range(60)]
    return {
        "sound.sqlite": places_database(lambda db: places_schema(db, links)),
        "many.sqlite": places_database(lambda db: places_schema(db, many)),
        "no-tables.sqlite": places_database(lambda db: db.execute("CREATE TABLE t (x)")),
        "other-schema.sqlite": places_database(
            lambda db: db.execute("CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, kind TEXT)")),
    }


def bridge_calls():
    calls = {
        "add.txt": "AddCustomPath\n[\"@/data\"]",
        "add-twice.txt": "AddCustomPath\n[\"@/\"]",
        "remove.txt": "RemoveCustomPath\n[-9223372036854775808]",
        "backup.txt": "StartBackup\n[\"@/out/nested\"]",
        "browsers.txt": "GetBrowsers\n[]",
        "common.txt": "GetCommonDirs\n[]",
        "custom.txt": "GetCustomPaths\n[]",
        "drives.txt": "GetDrives\n[]",
        "pick.txt": "PickFolder\n[]",
        "selection.txt": "setSelected\n[\"custom\", \"@/data\", true]",
        "wrong-type.txt": "RemoveCustomPath\n[1.5]",
        "not-json.txt": "AddCustomPath\n[\"unterminated",
        "unknown.txt": "Quit\n[]",
    }
    return calls


def archives():
    rng = random.Random(5)
    seeds = {}
    for name, entries, compression in (
            ("deflated.zip", [("a/", b""), ("a/text.txt", b"text " * 300), ("桌面/b.bin", rng.randbytes(500))],
             zipfile.ZIP_DEFLATED),
            ("stored.zip", [("s.txt", b"stored"), ("e", b"")], zipfile.ZIP_STORED)):
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", compression) as z:
            for entry, data in entries:
                z.writestr(zipfile.ZipInfo(entry, date_time=(1980, 1, 1, 0, 0, 0)), data, compression)
        seeds[name] = out.getvalue()
    seeds["end-record-only.zip"] = b"PK\x05\x06" + bytes(18)
    return seeds


def restore_archives():
    """Archives to restore: the verifier's, and names and kinds that must never leave the target."""
    seeds = dict(archives())
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for entry in ("top/ok.txt", "../up.txt", "/abs.txt", "top/a\\..\\..\\b.txt", "C:/d.txt", "top/CON",
                      "top/Case.txt", "top/case.TXT", "top/dir/", "top/dir/x"):
            z.writestr(zipfile.ZipInfo(entry, date_time=(2020, 1, 2, 3, 4, 6)), entry.encode() * 3)
        link = zipfile.ZipInfo("top/link", date_time=(2020, 1, 2, 3, 4, 6))
        link.create_system = 3
        link.external_attr = 0o120777 << 16
        z.writestr(link, "../../outside")
    seeds["hostile.zip"] = out.getvalue()
    return seeds


def roundtrip_inputs():
    rng = random.Random(9)
    return {"random-%d" % i: rng.randbytes(rng.randrange(8, 200)) for i in range(6)}


corpus("fuzz_bookmark_json", bookmark_files())
corpus("fuzz_firefox_places", places_files())
corpus("fuzz_bridge_call", bridge_calls())
corpus("fuzz_zip_verify", archives())
corpus("fuzz_zip_roundtrip", roundtrip_inputs())
corpus("fuzz_restore", restore_archives())
