#!/usr/bin/env python3
"""Writes the seed corpora (corpus/<target>/) and the dictionaries (*.dict)
of the fuzz targets from the sample return, its golden document and the
shipped template.

The output is committed; run this again (python3 fuzz/make_corpus.py) after
the sample return, its golden document or the template changes.
"""
import json
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RETURN_DIR = os.path.join(ROOT, "tools/sandbox/returns/SAMPLE-2026-11")
TEMPLATE = os.path.join(ROOT, "data/Lib/增值税报表一般纳税人.xml")
GOLDEN = os.path.join(ROOT, "tests/golden/SAMPLE-2026-11.xml")
CODES = ["zzs102000", "zzs102010", "zzs102020", "zzs102030",
         "zzs102040", "zzs102050", "zzs101020", "zzs101021"]


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def reply(data):
    # The sample web service's form of a reply.
    return '{"code":"200","message":"成功","data":%s}' % compact(data)


def write(target, name, data):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def member_names(value, names):
    if isinstance(value, dict):
        for key, member in value.items():
            names.add(key)
            member_names(member, names)
    elif isinstance(value, list):
        for member in value:
            member_names(member, names)


def write_dict(name, comment, entries):
    def quote(text):
        out = ""
        raw = text if isinstance(text, bytes) else text.encode("utf-8")
        for byte in raw:
            ch = chr(byte)
            if ch in '"\\' or byte < 0x20 or byte > 0x7e:
                out += "\\x%02X" % byte
            else:
                out += ch
        return '"%s"' % out
    with open(os.path.join(HERE, name), "w") as f:
        f.write("# %s\n# Written by make_corpus.py.\n" % comment)
        for entry in entries:
            f.write(quote(entry) + "\n")


def main():
    tables = []
    for code in CODES:
        with open(os.path.join(RETURN_DIR, code + ".json"), encoding="utf-8") as f:
            tables.append(json.load(f))

    # reply_document: the eight replies, NUL-separated.
    replies = [reply(t) for t in tables]
    write("reply_document", "sample_return", "\0".join(replies))
    failed = list(replies)
    failed[2] = '{"code":"500","message":{"reason":"busy","retry":[1,2]}}'
    write("reply_document", "schedule2_refused", "\0".join(failed))
    typed = list(replies)
    typed[0] = reply({"zzs102000s": [{"hc": 19, "byLbxm": "12.5",
                                      "bnLbxm": None}]})
    write("reply_document", "main_table_text_amount", "\0".join(typed))
    write("reply_document", "first_reply_only", replies[0])
    # One table of the sample at a time, the others as short replies without
    # data, so that mutations land on that table's data.
    for i, code in enumerate(CODES):
        alone = ['{"code":"200"}'] * len(CODES)
        alone[i] = replies[i]
        write("reply_document", "only_" + code, "\0".join(alone))

    names = set(["code", "data", "message"])
    for t in tables:
        member_names(t, names)
    entries = ['"%s"' % n for n in sorted(names)]
    entries += ['"200"', '"code":"200"', '"data":', "\0", "null", "true",
                "false", "[]", "{}", "1e308", "-1e308", "1e999", "0.005",
                "-0.0", "5e-324", "2147483648", "/*", "*/", "//",
                '"0001-0002"', "-", "\\u0000", "\\u0001", "\\u001f",
                "\\ud800", "\\udc00", "\\ufffe", "\\uffff", b"\x01", b"\x1f",
                b"\x7f", b"\xff", b"\xc0\x80", b"\xed\xa0\x80", b"\xef\xbf\xbe"]
    write_dict("reply_document.dict",
               "Member names of the sample return's replies and JSON pieces.",
               entries)

    # template: the shipped template and two broken forms of it.
    with open(TEMPLATE, "rb") as f:
        template = f.read()
    write("template", "shipped", template)
    write("template", "with_bom", b"\xef\xbb\xbf" + template)
    write("template", "no_declaration",
          template.replace(b"zzsybsbSbbdxxVO", b"zzsybsbSbbdxxVX"))
    elements = sorted(set(re.findall(rb"<([A-Za-z][A-Za-z0-9_]*)", template)))
    entries = [e.decode() for e in elements]
    entries += ["<%s>" % e for e in entries] + ["</%s>" % e for e in entries]
    entries += ["<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<!--", "-->",
                "<![CDATA[", "]]>", "<!DOCTYPE", "&amp;", "&#1;", "/>"]
    write_dict("template.dict", "Element names of the shipped template.",
               entries)

    # check_document: the sample return's document as the library hands it
    # out (GBK), in UTF-8 with a byte-order mark, with a relation broken and
    # with a cell that is not an amount.
    with open(GOLDEN, "rb") as f:
        document = f.read()
    write("check_document", "sample_gbk", document)
    utf8 = document.decode("gbk").replace('encoding="GBK"', 'encoding="UTF-8"')
    write("check_document", "sample_utf8_bom", b"\xef\xbb\xbf" + utf8.encode())
    write("check_document", "broken_relation",
          document.replace(b"<bqybtse>31123.83<", b"<bqybtse>31223.83<", 1))
    write("check_document", "text_cell",
          document.replace(b"<qcwjse>38500.00<", b"<qcwjse>38,500<", 1))
    cells = sorted(set(re.findall(rb"<([A-Za-z][A-Za-z0-9_]*)>-?[0-9]", document)))
    entries = [c.decode() for c in cells]
    entries += ["<%s>" % e for e in entries] + ["</%s>" % e for e in entries]
    entries += ["0.00", "-", ".", "0.005", "9999999999999999.99", " ",
                'encoding="GBK"', 'encoding="UTF-8"', b"\xef\xbb\xbf",
                "<zzsybsbSbbdxxVO>", "<zbGridlbVO>", "<bqjxsemxbGridlbVO>"]
    write_dict("check_document.dict",
               "Cells of the sample return's document and amount pieces.",
               entries)

    # text: delimiter length byte, then delimiter and text.
    write("text", "jmxzdm", b"\x01-0001-0002")
    write("text", "double_delimiter", b"\x02--a----b--")
    write("text", "join_host_log", b"\x00C:\\Host\\\x00/Log/")
    write("text", "join_gbk_name", "\x00./log/\x00增值税报表一般纳税人.xml")
    write("text", "join_verbatim", b"\x00\\\\?\\C:\\Host\\\x00/Log/Quorvane")
    write("text", "gbk_bytes", b"\x01-\xd6\xd0\xce\xc4-\x81\x30")
    write_dict("text.dict", "Separators and code-page pieces.",
               ["-", "\\", "/", "\0", b"\xef\xbb\xbf", b"\xed\xa0\x80",
                "Lib\\", "./log/", "*.*"])

    # profile: the shipped test.ini (before the build puts in its URL) and
    # variants.
    with open(os.path.join(ROOT, "tools/host/test.ini.in"), "rb") as f:
        ini = f.read()
    write("profile", "shipped_test_ini", ini)
    write("profile", "bom_crlf_quotes",
          b"\xef\xbb\xbf[ HOST ]\r\n URL = \"https://a b/api\" \r\ncainfo='x'\r\n")
    write("profile", "two_sections",
          b"[host]\nurl=first\n[other]\nurl=no\n[host]\nurl=second\n"
          b"[Quorvane]\nkey with blanks = v\n")
    # UTF-16 with a mark, as Windows editors save it; an emoji as a pair.
    utf16 = "[host]\r\nurl=https://a/api\r\nname=\U0001F600\r\n"
    write("profile", "utf16le_mark", b"\xff\xfe" + utf16.encode("utf-16-le"))
    write("profile", "utf16be_mark", b"\xfe\xff" + utf16.encode("utf-16-be"))
    write_dict("profile.dict", "INI pieces and the keys the target reads.",
               ["[host]", "[", "]", "=", ";", "url", "cainfo", "Quorvane",
                "key with blanks", "\r\n", "\r", "\"", "'", b"\xef\xbb\xbf",
                b"\xff\xfe", b"\xfe\xff", b"\x3d\xd8"])


if __name__ == "__main__":
    main()
