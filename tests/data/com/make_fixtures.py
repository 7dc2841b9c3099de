#!/usr/bin/python3
"""Makes the embedded-object fixtures with LibreOffice (needs libreoffice-writer,
libreoffice-calc and python3-uno; only for remaking them, the tests do not run
it).

Usage: make_fixtures.py OUTDIR
  sheet.doc    a Word 97 document holding an embedded Calc spreadsheet
  package.doc  a Word 97 document holding an embedded package object whose
               file is an Excel 97 workbook written by Calc
"""
import os
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

import gi
import uno
from com.sun.star.beans import PropertyValue


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def connect(profile):
    pipe = "zqkcom%d" % os.getpid()
    office = subprocess.Popen([
        "soffice", "--headless", "--invisible", "--norestore", "--nologo",
        "-env:UserInstallation=file://" + profile,
        "--accept=pipe,name=%s;urp;" % pipe])
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(100):
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            return office, ctx
        except Exception:
            time.sleep(0.3)
    raise RuntimeError("soffice did not start")


def new_writer(desktop):
    return desktop.loadComponentFromURL("private:factory/swriter", "_blank", 0, (prop("Hidden", True),))


def save_doc(doc, path):
    doc.storeToURL(uno.systemPathToFileUrl(path), (prop("FilterName", "MS Word 97"),))
    doc.close(True)


# 0003000C-0000-0000-C000-000000000046 as stored.
PACKAGE_CLSID = bytes.fromhex("0c000300" "0000" "0000" "c000000000000046")


def native_data(label, path, data):
    """The Packager's native data: type 2, label, path, 2 bytes, marker 3,
    the temporary path, the file's data, then the UTF-16 names it appends."""
    temp = b"C:\\Temp\\" + label + b"\0"
    body = (struct.pack("<H", 2) + label + b"\0" + path + b"\0" + b"\0\0" + struct.pack("<HI", 3, len(temp)) +
            temp + struct.pack("<I", len(data)) + data)
    for name in (temp[:-1], label, path):
        wide = name.decode("latin-1").encode("utf-16-le")
        body += struct.pack("<I", len(wide) // 2) + wide
    return struct.pack("<I", len(body)) + body


def write_package(path, payload):
    gi.require_version("Gsf", "1")
    from gi.repository import Gsf
    with open(payload, "rb") as f:
        data = f.read()
    label = os.path.basename(payload).encode()
    out = Gsf.OutputStdio.new(path)
    ole = Gsf.OutfileMSOle.new(out)
    ole.set_class_id(PACKAGE_CLSID)
    child = ole.new_child("\x01Ole10Native", False)
    child.write(native_data(label, b"C:\\Users\\zqk\\" + label, data))
    child.close()
    ole.close()


def write_odt(path, ole):
    """A text document whose only object is the OLE storage in ole."""
    content = ('<?xml version="1.0" encoding="UTF-8"?>'
               '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
               'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
               'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
               'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
               'xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2">'
               '<office:body><office:text><text:p>A package follows.'
               '<draw:frame draw:name="Object1" text:anchor-type="as-char" svg:width="2cm" svg:height="1cm">'
               '<draw:object-ole xlink:href="./Object 1" xlink:type="simple" xlink:show="embed" '
               'xlink:actuate="onLoad"/></draw:frame></text:p></office:text></office:body>'
               '</office:document-content>')
    manifest = ('<?xml version="1.0" encoding="UTF-8"?>'
                '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" '
                'manifest:version="1.2">'
                '<manifest:file-entry manifest:full-path="/" manifest:version="1.2" '
                'manifest:media-type="application/vnd.oasis.opendocument.text"/>'
                '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
                '<manifest:file-entry manifest:full-path="Object 1" '
                'manifest:media-type="application/vnd.sun.star.oleobject"/>'
                '</manifest:manifest>')
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
        z.writestr("content.xml", content, zipfile.ZIP_DEFLATED)
        z.writestr("META-INF/manifest.xml", manifest, zipfile.ZIP_DEFLATED)
        z.write(ole, "Object 1", zipfile.ZIP_DEFLATED)


def main():
    out = os.path.abspath(sys.argv[1])
    profile = tempfile.mkdtemp(prefix="lo-profile-")
    work = tempfile.mkdtemp(prefix="com-fixtures-")
    office, ctx = connect(profile)
    try:
        smgr = ctx.ServiceManager
        desktop = smgr.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)

        # A Calc object inside the text, with a few cells filled.
        doc = new_writer(desktop)
        text = doc.Text
        text.insertString(text.End, "A spreadsheet follows.", False)
        obj = doc.createInstance("com.sun.star.text.TextEmbeddedObject")
        obj.CLSID = "47BBB4CB-CE4C-4E80-A591-42D9AE74950F"
        text.insertTextContent(text.End, obj, False)
        model = obj.ExtendedControlOverEmbeddedObject.getComponent()
        sheet = model.Sheets.getByIndex(0)
        sheet.getCellByPosition(0, 0).String = "zqkut"
        sheet.getCellByPosition(1, 0).Value = 37
        model.setModified(True)
        save_doc(doc, os.path.join(out, "sheet.doc"))

        # The payload: a small Excel 97 workbook written by Calc, itself a
        # compound file.
        book = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
        book.Sheets.getByIndex(0).getCellByPosition(0, 0).String = "packaged"
        payload = os.path.join(work, "payload.xls")
        book.storeToURL(uno.systemPathToFileUrl(payload), (prop("FilterName", "MS Excel 97"),))
        book.close(True)

        # The package object's storage (libgsf), holding the payload in the
        # Packager's native data; LibreOffice embeds it as an OLE object it
        # has no server for and copies it into the document's object pool.
        package = os.path.join(work, "package.ole")
        write_package(package, payload)
        odt = os.path.join(work, "package.odt")
        write_odt(odt, package)
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(odt), "_blank", 0, (prop("Hidden", True),))
        save_doc(doc, os.path.join(out, "package.doc"))
    finally:
        try:
            desktop.terminate()
        except Exception:
            pass
        office.wait(timeout=60)


if __name__ == "__main__":
    main()
