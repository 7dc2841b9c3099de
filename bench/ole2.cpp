// Compound files against libgsf on the same file, made at run time by
// libgsf's writer in a private TMPDIR: about 100 MiB in 20 large streams,
// a storage of 1,000 small streams (in the mini stream) and a nested storage.
//   ReadAll:  open the file, walk every storage, read every stream whole in
//             64 KiB pieces.
//   Lookup:   with the file open, open the storage of 1,000 children and
//             look each child up by name (shuffled order), opening it.
// One run; at the end each pair's throughput ratio (ours / libgsf) is
// printed.
#include <benchmark/benchmark.h>

#include "bench_dir.h"
#include <gsf/gsf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zqkut/io.h"
#include "zqkut/ole2.h"

namespace {

using zqk::bench::benchDir;

// Builds one compound file with libgsf and times two readers on it, one through the O2 storage
// methods and one through libgsf. benchFile() makes the file on its first call and adds up the
// stream bytes in gTotalBytes; the ReadAll benchmarks abort unless their tree walk returns exactly
// that sum. The Lookup benchmarks use the same shuffled order of names, so both do the same
// searches. RatioReporter collects the rates as runs are reported and prints the quotients at the
// end. main makes the file before the timing starts and removes its directory afterwards.
constexpr int kBigStreams = 20;
constexpr size_t kBigBytes = 5u << 20;
constexpr int kChildren = 1000;
constexpr uint32_t kPiece = 64u << 10;

std::string childName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "child%04d", i);
  return name;
}

// Sizes run from 1 to at most 4000 bytes, under the 4096-byte limit below which a compound file
// keeps a stream in the mini stream: child 108 has 3996 + 1 = 3997 bytes, child 109 wraps to 33 +
// 1 = 34.
size_t childSize(int i) { return static_cast<size_t>(i * 37 % 4000) + 1; }

// Writes the first size bytes of data as one stream; size must not exceed data.size(). A failed
// write aborts, because the size checks in the ReadAll benchmarks rely on complete contents.
void put(GsfOutfile* parent, const std::string& name, const std::vector<uint8_t>& data, size_t size) {
  GsfOutput* out = gsf_outfile_new_child(parent, name.c_str(), FALSE);
  if (!out || !gsf_output_write(out, size, data.data())) std::abort();
  gsf_output_close(out);
  g_object_unref(out);
}

// The bench file, written once; its stream bytes in total.
uint64_t gTotalBytes = 0;
// gTotalBytes is filled in as a side effect of the first call, so it is valid only after
// benchFile() has returned.
const std::string& benchFile() {
  static std::string path = [] {
    std::string p = benchDir() + "/bench.cfb";
    std::vector<uint8_t> data(kBigBytes);
    // The fixed seed gives the same contents on each run; all streams are prefixes of this one
    // buffer.
    std::mt19937 rng(5);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    GError* err = nullptr;
    GsfOutput* file = gsf_output_stdio_new(p.c_str(), &err);
    if (!file) std::abort();
    GsfOutfile* root = gsf_outfile_msole_new(file);
    for (int i = 0; i < kBigStreams; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "big%02d", i);
      put(root, name, data, kBigBytes);
      gTotalBytes += kBigBytes;
    }
    GsfOutfile* children = GSF_OUTFILE(gsf_outfile_new_child(root, "Children", TRUE));
    for (int i = 0; i < kChildren; ++i) {
      put(children, childName(i), data, childSize(i));
      gTotalBytes += childSize(i);
    }
    gsf_output_close(GSF_OUTPUT(children));
    g_object_unref(children);
    GsfOutfile* nested = GSF_OUTFILE(gsf_outfile_new_child(root, "Nested", TRUE));
    GsfOutfile* inner = GSF_OUTFILE(gsf_outfile_new_child(nested, "Inner", TRUE));
    put(inner, "leaf", data, 70000);
    put(nested, "note", data, 300);
    gTotalBytes += 70300;
    // Storages are closed from the inside out and the root last; the file is complete only once
    // the root is closed.
    gsf_output_close(GSF_OUTPUT(inner));
    g_object_unref(inner);
    gsf_output_close(GSF_OUTPUT(nested));
    g_object_unref(nested);
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    g_object_unref(file);
    return p;
  }();
  return path;
}

std::vector<int> shuffledChildren() {
  std::vector<int> order(kChildren);
  for (int i = 0; i < kChildren; ++i) order[i] = i;
  // A fixed seed again, so each call returns the same order and the two Lookup benchmarks can be
  // compared.
  std::shuffle(order.begin(), order.end(), std::mt19937(9));
  return order;
}

// ---- ours ----

const O2StorageMethods* methods(IOHandle* h) { return reinterpret_cast<O2StorageHandle*>(h)->methods; }

// Walks the storage depth first and returns the number of stream bytes read below it. buf needs
// room for kPiece bytes and is reused at every level, since its contents are not kept.
uint64_t readTree(IOHandle* storage, uint8_t* buf) {
  uint64_t total = 0;
  O2StorageEnum* e = nullptr;
  if (methods(storage)->EnumElements(storage, 0, nullptr, 0, &e) != 0) std::abort();
  for (;;) {
    O2StatRecord r[16];
    uint32_t fetched = 0;
    if (e->methods->Next(e, 16, r, &fetched) != 0 || fetched == 0) break;
    for (uint32_t i = 0; i < fetched; ++i) {
      IOHandle* child = nullptr;
      if (r[i].type == O2TYPE_STREAM) {
        if (methods(storage)->OpenStream(storage, r[i].name, nullptr, 0, 0, &child) != 0) std::abort();
        uint32_t got = 0;
        // A short piece marks the end of a stream. A 5 MiB stream is exactly 80 pieces, so an 81st
        // Read has to succeed with got = 0; a non-zero status there would abort.
        do {
          if (child->Read(child, buf, kPiece, &got) != 0) std::abort();
          total += got;
        } while (got == kPiece);
      } else {
        if (methods(storage)->OpenStorage(storage, r[i].name, nullptr, 0, nullptr, 0, &child) != 0) std::abort();
        total += readTree(child, buf);
      }
      child->Close(child);
    }
  }
  e->methods->Release(e);
  return total;
}

IOHandle* openOurs() {
  IOHandle* root = nullptr;
  if (IOOpen(&root, IOSPEC_ANSIPATH, const_cast<char*>(benchFile().c_str()), IOOPEN_READ) != 0) std::abort();
  uint32_t kind = 0;
  // The file is opened by path alone, so this check makes sure it was recognised as a compound
  // file; methods() casts the handle to a storage without looking.
  if (root->GetInfo(root, IOINFO_KIND, &kind) != 0 || kind != IOSPEC_CREATESTORAGE) std::abort();
  return root;
}

void ReadAllOurs(benchmark::State& state) {
  std::vector<uint8_t> buf(kPiece);
  benchFile();
  for (auto _ : state) {
    IOHandle* root = openOurs();
    if (readTree(root, buf.data()) != gTotalBytes) std::abort();
    root->Close(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gTotalBytes));
}

void LookupOurs(benchmark::State& state) {
  IOHandle* root = openOurs();
  // The names are converted before the timing; widening them char by char is correct because they
  // are plain ASCII.
  std::vector<std::u16string> names;
  for (int i : shuffledChildren()) {
    std::string n = childName(i);
    names.emplace_back(n.begin(), n.end());
  }
  for (auto _ : state) {
    IOHandle* children = nullptr;
    if (methods(root)->OpenStorage(root, u"Children", nullptr, 0, nullptr, 0, &children) != 0) std::abort();
    for (const auto& n : names) {
      IOHandle* s = nullptr;
      if (methods(children)->OpenStream(children, n.c_str(), nullptr, 0, 0, &s) != 0) std::abort();
      s->Close(s);
    }
    children->Close(children);
  }
  root->Close(root);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kChildren));
}

// ---- libgsf ----

uint64_t gsfReadTree(GsfInfile* dir, guint8* buf) {
  uint64_t total = 0;
  const int n = gsf_infile_num_children(dir);
  for (int i = 0; i < n; ++i) {
    GsfInput* child = gsf_infile_child_by_index(dir, i);
    if (!child) std::abort();
    // In libgsf a stream of a compound file is a GsfInfile too, so the type alone does not tell it
    // from a storage; a stream reports a negative child count.
    if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
      total += gsfReadTree(GSF_INFILE(child), buf);
    } else {
      gsf_off_t left = gsf_input_size(child);
      while (left > 0) {
        // The size is known beforehand, so the last piece is cut to what is left: 70,000 bytes are
        // read as 65,536 and 4,464.
        size_t piece = left < kPiece ? static_cast<size_t>(left) : kPiece;
        if (!gsf_input_read(child, piece, buf)) std::abort();
        left -= piece;
        total += piece;
      }
    }
    g_object_unref(child);
  }
  return total;
}

// The caller gets two references, the returned root and *input, and has to drop both.
GsfInfile* openGsf(GsfInput** input) {
  GError* err = nullptr;
  *input = gsf_input_stdio_new(benchFile().c_str(), &err);
  if (!*input) std::abort();
  GsfInfile* root = gsf_infile_msole_new(*input, &err);
  if (!root) std::abort();
  return root;
}

void ReadAllGsf(benchmark::State& state) {
  std::vector<guint8> buf(kPiece);
  benchFile();
  for (auto _ : state) {
    GsfInput* input = nullptr;
    GsfInfile* root = openGsf(&input);
    if (gsfReadTree(root, buf.data()) != gTotalBytes) std::abort();
    g_object_unref(root);
    g_object_unref(input);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gTotalBytes));
}

void LookupGsf(benchmark::State& state) {
  GsfInput* input = nullptr;
  GsfInfile* root = openGsf(&input);
  std::vector<std::string> names;
  for (int i : shuffledChildren()) names.push_back(childName(i));
  for (auto _ : state) {
    GsfInput* children = gsf_infile_child_by_name(root, "Children");
    if (!children) std::abort();
    for (const auto& n : names) {
      GsfInput* s = gsf_infile_child_by_name(GSF_INFILE(children), n.c_str());
      if (!s) std::abort();
      g_object_unref(s);
    }
    g_object_unref(children);
  }
  g_object_unref(root);
  g_object_unref(input);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kChildren));
}

BENCHMARK(ReadAllOurs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ReadAllGsf)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(LookupOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(LookupGsf)->Unit(benchmark::kMillisecond);

// Console output plus, at the end, ours / libgsf throughput for each pair.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Plain runs, or the median when repetitions report aggregates.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      // ReadAll runs set the byte rate and Lookup runs the item rate, so each function stores just
      // one of the two.
      for (const char* counter : {"bytes_per_second", "items_per_second"}) {
        auto it = r.counters.find(counter);
        // Keyed by the function's name, without arguments such as min_time.
        if (it != r.counters.end()) rates_[r.run_name.function_name] = it->second.value;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [ours, peer] : {std::pair{"ReadAllOurs", "ReadAllGsf"}, std::pair{"LookupOurs", "LookupGsf"}}) {
      auto a = rates_.find(ours), b = rates_.find(peer);
      // A pair left incomplete, for example by a benchmark filter, prints no ratio. Rates of 3.0
      // and 2.0 GB/s print 1.500.
      if (a != rates_.end() && b != rates_.end() && b->second > 0)
        std::printf("ratio %s: %.3f (ours / libgsf)\n", ours, a->second / b->second);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchFile();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(benchDir());
  return 0;
}
