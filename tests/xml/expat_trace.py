#!/usr/bin/python3
"""Traces of XML documents by Python's xml.parsers.expat in namespace mode,
in the form of the XML reader tests (tests/xml/xml_support.h), and the
generated corpus they run on.

  expat_trace.py corpus DIR COUNT    writes DIR/docNNN.xml (UTF-8, no mark)
  expat_trace.py variants FILE...    writes FILE.<variant> in the five other
                                     encodings (UTF-8 with mark, UTF-16 LE/BE
                                     with and without mark)
  expat_trace.py trace FILE...       writes FILE.trace (the trace) and
                                     FILE.names (each namespace and its local
                                     element names, one namespace a line)

Trace lines: "S {uri}name", "A {uri}name=value" (uri only for prefixed
attributes; namespace declarations left out), "E {uri}name", "T text" (the
text between two events, comments, processing instructions or CDATA
sections, without its leading tabs and line breaks, when not empty; text
inside CDATA sections left out). Values and text are escaped: \\n \\r \\t \\\\.
"""
import random
import sys
import xml.parsers.expat


def escape(s):
    return s.replace('\\', '\\\\').replace('\n', '\\n').replace('\r', '\\r').replace('\t', '\\t')


def split(name):
    if ' ' in name:
        uri, local = name.split(' ', 1)
        return uri, local
    return '', name


def trace(path):
    data = open(path, 'rb').read()
    out = []
    names = {}
    text = []
    state = {'cdata': False}

    def flush():
        s = ''.join(text).lstrip('\t\n\r')
        if s:
            out.append('T ' + escape(s))
        text.clear()

    def start(name, attrs):
        flush()
        uri, local = split(name)
        names.setdefault(uri, set()).add(local)
        out.append('S {%s}%s' % (uri, local))
        for i in range(0, len(attrs), 2):
            auri, alocal = split(attrs[i])
            if auri:
                names.setdefault(auri, set())
            out.append('A %s%s=%s' % ('{%s}' % auri if auri else '', alocal, escape(attrs[i + 1])))

    def end(name):
        flush()
        uri, local = split(name)
        out.append('E {%s}%s' % (uri, local))

    def chars(s):
        if not state['cdata']:
            text.append(s)

    def cdata_start():
        flush()
        state['cdata'] = True

    def cdata_end():
        state['cdata'] = False

    p = xml.parsers.expat.ParserCreate(namespace_separator=' ')
    p.ordered_attributes = True
    p.buffer_text = False
    p.StartElementHandler = start
    p.EndElementHandler = end
    p.CharacterDataHandler = chars
    p.CommentHandler = lambda c: flush()
    p.ProcessingInstructionHandler = lambda t, d: flush()
    p.StartCdataSectionHandler = cdata_start
    p.EndCdataSectionHandler = cdata_end
    p.SetParamEntityParsing(xml.parsers.expat.XML_PARAM_ENTITY_PARSING_NEVER)
    p.Parse(data, True)
    with open(path + '.trace', 'w', encoding='utf-8') as f:
        f.write(''.join(line + '\n' for line in out))
    with open(path + '.names', 'w', encoding='utf-8') as f:
        for uri in sorted(names):
            f.write(' '.join([uri or '-'] + sorted(names[uri], key=lambda n: n.encode('utf-8'))) + '\n')


def variants(path):
    data = open(path, 'rb').read()
    text = data.decode('utf-8')
    open(path + '.u8bom', 'wb').write(b'\xef\xbb\xbf' + data)
    # The declaration names the encoding the bytes are in.
    t16 = text.replace('encoding="UTF-8"', 'encoding="UTF-16"')
    for name, codec, mark in (('u16le', 'utf-16-le', b'\xff\xfe'), ('u16be', 'utf-16-be', b'\xfe\xff')):
        body = t16.encode(codec)
        open(path + '.' + name + 'bom', 'wb').write(mark + body)
        open(path + '.' + name, 'wb').write(body)


NAMESPACES = [('', None), ('http://example.org/a', 'a'), ('urn:x-test:b', 'b'),
              ('http://example.org/office', 'office')]
LOCALS = ['p', 'span', 'table', 'row', 'cell', 'Item', 'item', 'x1', 'long-name.with_dots', 'z']
ATTRS = ['id', 'style', 'val', 'w', 'h', 'name']
CHARS = ['plain', 'x', '&amp;', '&lt;', '&gt;', '&quot;', '&apos;', '&#65;', '&#x42;', '&#233;',
         '&#x1F600;', '\u00e9', '\u4e2d\u6587', '\U0001F600', ' ', '>', "'", '"', '&#10;', '&#9;',
         '\u05d0', '%', '=', '/', '?']


def value(rng, quote):
    parts = []
    for _ in range(rng.randrange(0, 6)):
        c = rng.choice(CHARS)
        if c == quote:
            c = '&quot;' if quote == '"' else '&apos;'
        parts.append(c)
    return ''.join(parts)


def content(rng):
    parts = []
    for _ in range(rng.randrange(1, 6)):
        c = rng.choice(CHARS + ['\n', '\t', 'word '])
        # Text from references is not stripped as leading line breaks are.
        if c in ('"', "'", '&#10;', '&#9;'):
            c = 'q'
        parts.append(c)
    s = ''.join(parts)
    return s


def document(rng):
    used = rng.sample(NAMESPACES[1:], rng.randrange(0, 4))
    default = rng.choice([None, NAMESPACES[1][0], NAMESPACES[3][0]])
    decls = ''.join(' xmlns:%s="%s"' % (p, u) for u, p in used)
    if default:
        decls += ' xmlns="%s"' % default
    prefixes = [None] + [p for _, p in used]
    out = []
    if rng.random() < 0.7:
        out.append('<?xml version="1.0" encoding="UTF-8"?>\n')
    if rng.random() < 0.3:
        out.append('<!DOCTYPE root [\n  <!ENTITY e "v">\n  <!ELEMENT root ANY>\n]>\n')
    if rng.random() < 0.3:
        out.append('<!-- a comment - with dashes -->\n')

    def qname(prefix, local):
        return '%s:%s' % (prefix, local) if prefix else local

    def attrs(depth):
        s = []
        seen = set()
        for _ in range(rng.randrange(0, 4)):
            prefix = rng.choice(prefixes)
            local = rng.choice(ATTRS)
            key = (prefix, local)
            if key in seen or (prefix is None and (None, local) in seen):
                continue
            seen.add(key)
            q = rng.choice(['"', "'"])
            sep = rng.choice([' ', ' ', '\n  ', '\t'])
            eq = rng.choice(['=', '=', ' = '])
            s.append('%s%s%s%s%s%s' % (sep, qname(prefix, local), eq, q, value(rng, q), q))
        return ''.join(s)

    def element(depth):
        prefix = rng.choice(prefixes)
        name = qname(prefix, rng.choice(LOCALS))
        a = attrs(depth)
        # A nested element may repeat a declaration of the root.
        if used and rng.random() < 0.1:
            u, p = rng.choice(used)
            a += ' xmlns:%s="%s"' % (p, u)
        if depth > 4 or rng.random() < 0.25:
            out.append('<%s%s%s/>' % (name, a, rng.choice(['', ' '])))
            return
        out.append('<%s%s>' % (name, a))
        for _ in range(rng.randrange(0, 5)):
            r = rng.random()
            if r < 0.35:
                out.append(content(rng))
            elif r < 0.45:
                out.append('<!-- c -->')
            elif r < 0.5:
                out.append('<![CDATA[ <not a tag> & ]]>')
            elif r < 0.53:
                out.append('<?pi target="x"?>')
            else:
                element(depth + 1)
            if rng.random() < 0.3:
                out.append(rng.choice(['\n', '\n  ', '\t']))
        out.append('</%s%s>' % (name, rng.choice(['', ' ', '\n'])))

    root = qname(rng.choice(prefixes), 'root')
    out.append('<%s%s%s>' % (root, decls, attrs(0)))
    for _ in range(rng.randrange(1, 6)):
        element(1)
        out.append(rng.choice(['', '\n', '\n ']))
    out.append('</%s>\n' % root)
    return ''.join(out)


def corpus(directory, count):
    rng = random.Random(36)
    for i in range(count):
        with open('%s/doc%03d.xml' % (directory, i), 'w', encoding='utf-8') as f:
            f.write(document(rng))


if __name__ == '__main__':
    if sys.argv[1] == 'corpus':
        corpus(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == 'variants':
        for path in sys.argv[2:]:
            variants(path)
    elif sys.argv[1] == 'trace':
        for path in sys.argv[2:]:
            trace(path)
