// Embedded objects of documents written by LibreOffice (tests/data/com, made
// by make_fixtures.py there): opened through kind 36 over the compound-file
// storage and over a wrapped COM storage holding olefile's view of the same
// object, and read equal to what olefile reads from the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "com/support.h"
#include "support/test_env.h"
#include "zqkut.h"

namespace zqk::test::com {
namespace {

Bytes fileBytes(const std::string& path) {
  std::string s = readFile(path);
  return Bytes(s.begin(), s.end());
}

Bytes unhex(const std::string& h) {
  Bytes b;
  for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
  return b;
}

std::u16string utf16(const Bytes& b) {
  std::u16string s;
  for (size_t i = 0; i + 1 < b.size(); i += 2) s.push_back(static_cast<char16_t>(b[i] | b[i + 1] << 8));
  return s;
}

// olefile's view of the first object in the document's object pool.
struct OleView {
  std::u16string name;
  Bytes clsid;
  std::map<std::u16string, Bytes> streams;
  Bytes payload;  // empty without "\x01Ole10Native"
  std::string payloadPath;
};

OleView viewOf(const std::string& doc) {
  std::string dir = makeTempDir("olefile");
  std::string cmd = "/usr/bin/python3 '" ZQK_SOURCE_DIR "/tests/com/olefile_objects.py' '" + doc + "' '" + dir + "'";
  EXPECT_EQ(runCommand(cmd), 0) << cmd;
  OleView v;
  std::istringstream in(readFile(dir + "/list.txt"));
  std::string what, index, a, b;
  while (in >> what >> index) {
    if (index != "0") {
      std::getline(in, a);
      continue;
    }
    if (what == "storage") {
      in >> a >> b;
      v.clsid = unhex(a);
      v.name = utf16(unhex(b));
    } else if (what == "stream") {
      in >> a >> b;
      v.streams[utf16(unhex(a))] = fileBytes(dir + "/" + b);
    } else if (what == "payload") {
      in >> a;
      v.payloadPath = dir + "/" + a;
      v.payload = fileBytes(v.payloadPath);
    }
  }
  EXPECT_FALSE(v.name.empty()) << doc;
  return v;
}

IOHandle* openChild(IOHandle* parent, uint32_t kind, const std::string& name) {
  O2ChildSpec cs{};
  cs.parent = parent;
  std::memcpy(cs.name, name.c_str(), name.size() + 1);
  IOHandle* h = nullptr;
  EXPECT_EQ(parent->Open(&h, kind, &cs, IOOPEN_READ), 0) << name;
  return h;
}

std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The document's object storage, opened as a compound file.
struct Document {
  IOHandle* root = nullptr;
  IOHandle* pool = nullptr;
  IOHandle* object = nullptr;
  Document(const std::string& path, const OleView& v) {
    EXPECT_EQ(IOOpen(&root, IOSPEC_ANSIPATH, const_cast<char*>(path.c_str()), IOOPEN_READ), 0);
    EXPECT_EQ(kindOf(root), 34u);
    pool = openChild(root, IOSPEC_CHILDSTORAGE, "ObjectPool");
    object = openChild(pool, IOSPEC_CHILDSTORAGE, narrow(v.name));
    uint8_t id[16] = {};
    if (object) {
      EXPECT_EQ(object->GetInfo(object, IOINFO_CLASSID, id), 0);
    }
    EXPECT_EQ(Bytes(id, id + 16), v.clsid);
  }
  ~Document() {
    for (IOHandle* h : {object, pool, root})
      if (h) h->Close(h);
  }
};

// olefile's view as a COM storage.
void fill(MemIStorage& st, const OleView& v) {
  std::memcpy(&st.clsid, v.clsid.data(), 16);
  for (const auto& [name, bytes] : v.streams) st.addStream(name, bytes);
}

const std::string kData = ZQK_TEST_DATA "/com/";

TEST(Documents, PackageObject) {
  const std::string path = kData + "package.doc";
  OleView v = viewOf(path);
  ASSERT_GT(v.payload.size(), 1024u);  // the payload runs past the header's limit
  Document d(path, v);
  ASSERT_NE(d.object, nullptr);

  // Through the compound-file storage, without and with the signature test:
  // the payload is an Excel workbook, a compound file of its own.
  IOHandle* io = d.object;
  ASSERT_EQ(d.object->Open(&io, IOSPEC_OLENATIVE, nullptr, IOOPEN_READ | IOOPEN_NOSNIFF), 0);
  EXPECT_EQ(kindOf(io), 8u);
  EXPECT_EQ(io->GetInfo(io, IOINFO_SEEK64, nullptr), -10);
  EXPECT_EQ(readAll(io), v.payload);
  // Seeking within the payload reads the same bytes again.
  ASSERT_EQ(io->Seek(io, 0, 1000), 0);
  uint8_t part[100];
  uint32_t got = 0;
  ASSERT_EQ(io->Read(io, part, sizeof part, &got), 0);
  ASSERT_EQ(got, 100u);
  EXPECT_EQ(0, std::memcmp(part, v.payload.data() + 1000, 100));
  EXPECT_EQ(io->Close(io), 0);

  io = d.object;
  ASSERT_EQ(IOOpen(&io, IOSPEC_OLENATIVE, nullptr, IOOPEN_READ), 0);
  EXPECT_EQ(kindOf(io), 34u);
  IOHandle* book = openChild(io, IOSPEC_CHILDSTREAM, "Workbook");
  ASSERT_NE(book, nullptr);
  std::string wb = makeTempDir("wb") + "/Workbook";
  std::string cmd = "/usr/bin/python3 -c \"import olefile,sys; open(sys.argv[2],'wb').write("
                    "olefile.OleFileIO(sys.argv[1]).openstream('Workbook').read())\" '" + v.payloadPath + "' '" + wb + "'";
  ASSERT_EQ(runCommand(cmd), 0) << cmd;
  EXPECT_EQ(readAll(book), fileBytes(wb));
  book->Close(book);
  io->Close(io);

  // Through a wrapped COM storage holding the same object.
  MemIStorage st;
  fill(st, v);
  IOHandle* wrapper = wrapStorage(st);
  io = wrapper;
  ASSERT_EQ(wrapper->Open(&io, IOSPEC_OLENATIVE, nullptr, IOOPEN_READ | IOOPEN_NOSNIFF), 0);
  EXPECT_EQ(readAll(io), v.payload);
  io->Close(io);
  io = wrapper;
  ASSERT_EQ(IOOpen(&io, IOSPEC_OLENATIVE, nullptr, IOOPEN_READ), 0);
  EXPECT_EQ(kindOf(io), 34u);
  io->Close(io);
  wrapper->Close(wrapper);
  EXPECT_TRUE(st.balanced());
}

TEST(Documents, SpreadsheetObject) {
  const std::string path = kData + "sheet.doc";
  OleView v = viewOf(path);
  ASSERT_TRUE(v.streams.count(u"Workbook"));
  Document d(path, v);
  ASSERT_NE(d.object, nullptr);
  // An Excel sheet object is none of the classes kind 36 serves.
  IOHandle* io = d.object;
  EXPECT_EQ(d.object->Open(&io, IOSPEC_OLENATIVE, nullptr, IOOPEN_READ), -1);
  EXPECT_EQ(io, d.object);

  MemIStorage st;
  fill(st, v);
  IOHandle* wrapper = wrapStorage(st);
  io = wrapper;
  EXPECT_EQ(IOOpen(&io, IOSPEC_OLENATIVE, nullptr, IOOPEN_READ), -1);
  EXPECT_EQ(io, wrapper);
  // Its streams read through the wrapper as olefile reads them.
  for (const auto& [name, bytes] : v.streams) {
    SCOPED_TRACE(narrow(name));
    IOHandle* s = openChild(wrapper, IOSPEC_CHILDSTREAM, narrow(name));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(readAll(s), bytes);
    s->Close(s);
  }
  wrapper->Close(wrapper);
  EXPECT_TRUE(st.balanced());
}

}  // namespace
}  // namespace zqk::test::com
