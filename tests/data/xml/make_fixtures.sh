#!/bin/sh
# Makes the XML fixtures of the XML reader tests: a small document with
# formatted, right-to-left and East Asian text, a list and a table, saved by
# LibreOffice Writer (libreoffice-writer-nogui, run by hand only) as .odt and
# .docx; the fixtures are XML parts of those files:
#   odt_content.xml, odt_styles.xml   content.xml and styles.xml of the .odt
#   docx_document.xml                 word/document.xml of the .docx
#   docx_styles.xml                   word/styles.xml of the .docx
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat > "$work/sample.html" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Fixture</title></head>
<body>
<h1>Quarterly report</h1>
<p>Plain text with <b>bold</b>, <i>italic</i> and <u>underlined</u> words &amp; symbols: &lt; &gt; &quot; ' &#x20AC; &#xE9;.</p>
<p dir="rtl">שלום עולם — مرحبا بالعالم 123</p>
<p>中文文本と日本語のテキスト 😀</p>
<ul><li>First item</li><li>Second <a href="http://example.org/?a=1&amp;b=2">link</a></li></ul>
<table border="1"><tr><th>Name</th><th>Value</th></tr><tr><td>alpha</td><td>1.5</td></tr><tr><td>beta</td><td>-2</td></tr></table>
</body></html>
HTML
cd "$work"
HOME="$work" soffice --headless --convert-to odt:writer8 sample.html > /dev/null
HOME="$work" soffice --headless --convert-to "docx:MS Word 2007 XML" sample.odt > /dev/null
unzip -p sample.odt content.xml > "$here/odt_content.xml"
unzip -p sample.odt styles.xml > "$here/odt_styles.xml"
unzip -p sample.docx word/document.xml > "$here/docx_document.xml"
unzip -p sample.docx word/styles.xml > "$here/docx_styles.xml"
