/*
 * Makes JPEG test data and decodes it by separate routes, so that tests can compare our decoder
 * with libjpeg. Pixels from testImage go through the cjpeg command or the libjpeg API; the JPEG
 * bytes then go to djpeg, libjpegDecode or ourDecode, and maxDiff compares the samples. Pixel
 * buffers are interleaved and tightly packed, w * nc bytes a row. A failed encode throws, while a
 * failed peer decode returns an image whose ok is false.
 */
#include "jpeg/peer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "compress/jpeg/jpeg.h"
#include "io/stream.h"
#include "support/test_env.h"

namespace zqk::test {

Bytes testImage(int w, int h, int nc, uint32_t seed) {
  std::mt19937 rnd(seed);
  Bytes p(static_cast<size_t>(w) * h * nc);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < nc; ++c) {
        // Every component has its own slope: x = 10, y = 2, c = 1 gives 10 * 4 + 2 * 4 = 48.
        int v = (x * (3 + c) + y * (5 - c)) % 256;
        // Cells are 13 x 11 pixels. At x = 13, y = 0 the sum is 1, so component 1 is inverted and
        // 0 and 2 are not; a fourth component inverts together with the first.
        if ((x / 13 + y / 11) % 3 == c % 3) v = 255 - v;  // edges
        // Noise of -8 to 8, one draw per sample in loop order. The standard fixes mt19937's
        // output, so a seed gives the same image everywhere; reordering the loops would change it.
        v += static_cast<int>(rnd() % 17) - 8;
        p[(static_cast<size_t>(y) * w + x) * nc + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return p;
}

Bytes cjpeg(const Bytes& pixels, int w, int h, int nc, const std::string& args) {
  const std::string dir = makeTempDir("cjpeg");
  const std::string in = dir + (nc == 1 ? "/in.pgm" : "/in.ppm"), out = dir + "/out.jpg";
  // Exactly one whitespace byte may follow the 255; the samples start right after it.
  std::string pnm = (nc == 1 ? "P5\n" : "P6\n") + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  pnm.append(pixels.begin(), pixels.end());
  writeFile(in, pnm);
  std::string log;
  if (runCommand("cjpeg " + args + " -outfile '" + out + "' '" + in + "' 2>&1", &log) != 0)
    throw std::runtime_error("cjpeg " + args + " failed: " + log);
  std::string data = readFile(out);
  return Bytes(data.begin(), data.end());
}

namespace {

// pub must stay the first member: libjpeg hands back a pointer to it, which onError casts to the
// whole struct.
struct ErrorJump {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// error_exit must not return to libjpeg, and the default one ends the process; the jump makes
// setjmp answer 1 instead.
void onError(j_common_ptr c) { std::longjmp(reinterpret_cast<ErrorJump*>(c->err)->jump, 1); }
void onMessage(j_common_ptr, int) {}

}  // namespace

Bytes libjpegEncode(const Bytes& pixels, int w, int h, int nc, J_COLOR_SPACE in, J_COLOR_SPACE out, int quality,
                    int restartMcus, bool sof1) {
  jpeg_compress_struct c{};
  ErrorJump err{};
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(mem);
    throw std::runtime_error("libjpeg encoding failed");
  }
  jpeg_create_compress(&c);
  // With mem null, libjpeg allocates the buffer by malloc and may replace it as it grows. Pointer
  // and size are final after jpeg_finish_compress, and the caller frees the block.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = nc;
  c.in_color_space = in;
  jpeg_set_defaults(&c);
  // Has to follow jpeg_set_defaults, which picks a file colour space itself, and precede the table
  // numbers below, which it would reset.
  jpeg_set_colorspace(&c, out);
  jpeg_set_quality(&c, quality, TRUE);
  c.restart_interval = static_cast<unsigned>(restartMcus);
  if (sof1) {
    // The defaults fill Huffman slots 0 and 1, so slot 2 has a table only because this makes
    // libjpeg compute one.
    c.optimize_coding = TRUE;
    c.comp_info[c.num_components - 1].dc_tbl_no = 2;
    c.comp_info[c.num_components - 1].ac_tbl_no = 2;
  }
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + static_cast<size_t>(c.next_scanline) * w * nc);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes b(mem, mem + size);
  std::free(mem);
  return b;
}

PeerImage libjpegDecode(const Bytes& jpeg, J_COLOR_SPACE out) {
  PeerImage img;
  jpeg_decompress_struct d{};
  ErrorJump err{};
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.emit_message = onMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    return PeerImage{};
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  jpeg_read_header(&d, TRUE);
  d.dct_method = JDCT_FLOAT;
  d.do_fancy_upsampling = FALSE;
  // jpeg_color_space is known once the header is read, and output settings must be in place before
  // jpeg_start_decompress, which fixes the output size.
  d.out_color_space = out == JCS_UNKNOWN ? d.jpeg_color_space : out;
  jpeg_start_decompress(&d);
  img.w = static_cast<int>(d.output_width);
  img.h = static_cast<int>(d.output_height);
  img.nc = d.output_components;
  img.samples.resize(static_cast<size_t>(img.w) * img.h * img.nc);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = img.samples.data() + static_cast<size_t>(d.output_scanline) * img.w * img.nc;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  img.ok = true;
  return img;
}

PeerImage djpeg(const Bytes& jpeg, const std::string& args) {
  PeerImage img;
  const std::string dir = makeTempDir("djpeg");
  writeFile(dir + "/in.jpg", std::string(jpeg.begin(), jpeg.end()));
  if (runCommand("djpeg " + args + " -pnm -outfile '" + dir + "/out.pnm' '" + dir + "/in.jpg' 2>/dev/null") != 0)
    return img;
  const std::string pnm = readFile(dir + "/out.pnm");
  int maxval = 0, consumed = 0;
  char kind = 0;
  // %n is not counted in the 4. For "P6\n16 8\n255\n" consumed is 11, and the + 1 below skips the
  // newline before the samples.
  if (std::sscanf(pnm.c_str(), "P%c %d %d %d%n", &kind, &img.w, &img.h, &maxval, &consumed) != 4 || maxval != 255)
    return img;
  img.nc = kind == '5' ? 1 : 3;
  img.samples.assign(pnm.begin() + consumed + 1, pnm.end());
  img.ok = img.samples.size() == static_cast<size_t>(img.w) * img.h * img.nc;
  return img;
}

Bytes ourDecode(const Bytes& jpeg, uint32_t piece, uint32_t p4, uint32_t p5, IOERR* open, IOERR* end, bool plain) {
  MemSource src(jpeg);
  Decoder d;
  IOERR r = d.open(src.handle(), IOCOMPRESS_JPEG, p4, p5);
  if (open != nullptr) *open = r;
  Bytes out;
  if (r != 0) return out;
  // Set between a successful open and the first read. When the open fails, *end is left untouched.
  if (plain) compress::jpegSetPlainDecode(d.s(), true);
  IOERR e = readToEnd(d.h(), piece, &out);
  if (end != nullptr) *end = e;
  return out;
}

ShortReads::ShortReads(IOHandle* inner, uint32_t cap) : inner_(inner), cap_(cap) {
  namespace u = io::unsupported;
  // The handle stores this, so the object must not be copied or moved while the handle is in use,
  // and inner must outlive it.
  h_ = {{u::close, readOp, u::write, seekOp, tellOp, u::getInfo, u::open, u::seek64, u::tell64}, this};
}
IOERR ShortReads::readOp(IOHandle* h, void* buf, uint32_t n, uint32_t* got) {
  // The cast works because the IOHandle is the first member of Handle.
  ShortReads* s = reinterpret_cast<Handle*>(h)->self;
  return s->inner_->Read(s->inner_, buf, n < s->cap_ ? n : s->cap_, got);
}
IOERR ShortReads::seekOp(IOHandle* h, uint16_t origin, int32_t offset) {
  ShortReads* s = reinterpret_cast<Handle*>(h)->self;
  return s->inner_->Seek(s->inner_, origin, offset);
}
IOERR ShortReads::tellOp(IOHandle* h, uint32_t* position) {
  ShortReads* s = reinterpret_cast<Handle*>(h)->self;
  return s->inner_->Tell(s->inner_, position);
}

Bytes ourDecodeFrom(IOHandle* src, uint32_t piece, IOERR* end) {
  Decoder d;
  Bytes out;
  if (d.open(src, IOCOMPRESS_JPEG) != 0) return out;
  IOERR e = readToEnd(d.h(), piece, &out);
  if (end != nullptr) *end = e;
  return out;
}

int maxDiff(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return -1;
  int m = 0;
  // Bytes promote to int before subtracting, so 3 - 5 is -2 and does not wrap.
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
  return m;
}

}  // namespace zqk::test
