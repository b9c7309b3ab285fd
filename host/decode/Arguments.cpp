/*
 * Turns the command line into an Options in one pass over argv, then checks the choices against
 * each other. The pass splits --name=value, matches the name and lets the option fetch its value,
 * which may consume the next argument. The first error ends parsing with 2 and may leave the
 * Options partly filled, so it is fit for use only after a return of 0.
 */
#include "host/decode/Arguments.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/decode/DecodeLoops.h"

namespace {

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: mpeg2ibp-decode INPUT -o OUTPUT [--format NAME] [--threads N]\n"
               "                       [--mode stream|picture|frame] [--chunk BYTES] [--max-input BYTES]\n"
               "                       [--resolution full|half|quarter]\n"
               "                       [--raster stored|active|blanking] [--field-order NAME|CODE]\n"
               "       INPUT and OUTPUT may be - for standard input and output\n"
               "       mpeg2ibp-decode --info INPUT\n"
               "       mpeg2ibp-decode --list-formats\n"
               "       mpeg2ibp-decode --version\n"
               "       every option takes its value as --name value or --name=value\n");
}

// Takes plain decimal digits only; strtoull alone would also accept spaces and a sign. Twelve
// characters at most cannot overflow 64 bits, and leading zeros count towards them: "007" gives 7,
// thirteen digits are refused. *out is written only on success.
bool ParseNumber(const std::string& text, u64 lo, u64 hi, u64* out) {
  if (text.empty() || text.size() > 12) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const u64 v = std::strtoull(text.c_str(), nullptr, 10);
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

// The two literals are joined at compile time, so MPEG2IBP_VERSION must be a string literal.
const char* ProgramVersion() { return "mpeg2ibp-decode " MPEG2IBP_VERSION; }

int ParseArguments(int argc, char** argv, Options* o) {
  // Returns the usage error code, so that a caller can report and leave in one statement.
  auto fail = [](const std::string& why) {
    std::fprintf(stderr, "mpeg2ibp-decode: %s\n", why.c_str());
    Usage(stderr);
    return 2;
  };
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // --name=value is --name value.
    std::string inlineValue;
    bool hasInline = false;
    // Only names that begin with -- are split, at the first '=': "--chunk=4096" becomes "--chunk"
    // and "4096", while an input file named "a=b" stays whole and "-o=x" ends as an unknown
    // option.
    if (const std::size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = a.substr(eq + 1);
      a.erase(eq);
      hasInline = true;
    }
    auto value = [&](std::string* v) {
      if (hasInline) {
        *v = inlineValue;
        hasInline = false;
        return true;
      }
      // The next argument is taken whatever it looks like, which lets "-o -" name standard output.
      // Moving i on keeps the loop from reading the value as an option.
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    const bool flag = a == "--list-formats" || a == "--info" || a == "-h" || a == "--help" || a == "--version";
    // Without this check the inline text would be dropped silently, as flags never call value().
    if (flag && hasInline) return fail(a + " takes no value");
    std::string v;
    if (a == "--list-formats") {
      o->listFormats = true;
    } else if (a == "--info") {
      o->info = true;
    } else if (a == "-h" || a == "--help") {
      Usage(stdout);
      // Ends at once: later arguments are not looked at, but an error in an earlier one has
      // already returned 2.
      std::exit(0);
    } else if (a == "--version") {
      o->version = true;
    } else if (a == "-o") {
      // The other options may be repeated, and the last one wins.
      if (!o->output.empty()) return fail("-o given twice: one output file");
      if (!value(&o->output) || o->output.empty()) return fail("-o needs a file name");
    } else if (a == "--format") {
      if (!value(&v)) return fail("--format needs a name (see --list-formats)");
      o->format = FindOutputFormat(v);
      // Past this check o->format is never null, which the checks after the loop rely on.
      if (!o->format) return fail("unknown format '" + v + "' (see --list-formats)");
    } else if (a == "--threads") {
      u64 n;
      // 0 is refused here, so a thread count of 0 after the loop means that the option was not
      // given.
      if (!value(&v) || !ParseNumber(v, 1, kMaxThreads, &n)) return fail("--threads takes 1 to 16");
      o->threads = static_cast<u32>(n);
    } else if (a == "--mode") {
      if (!value(&v)) return fail("--mode needs stream, picture or frame");
      if (v == "stream")
        o->mode = Mode::Stream;
      else if (v == "picture")
        o->mode = Mode::Picture;
      else if (v == "frame")
        o->mode = Mode::Frame;
      else
        return fail("--mode takes stream, picture or frame");
    } else if (a == "--chunk") {
      if (!value(&v) || !ParseNumber(v, 1, kMaxChunk, &o->chunk))
        return fail("--chunk takes a byte count from 1 to " + std::to_string(kMaxChunk) + " (16 MiB)");
    } else if (a == "--max-input") {
      if (!value(&v) || !ParseNumber(v, 1, 999999999999ull, &o->maxInput))
        return fail("--max-input takes a byte count from 1 to 999999999999");
    } else if (a == "--resolution") {
      // A missing value and an unknown name both end as null and share one message.
      const NamedCode* c = value(&v) ? FindCode(Resolutions(), v) : nullptr;
      if (!c) return fail("--resolution takes full, half or quarter");
      o->resolution = c->code;
    } else if (a == "--raster") {
      const NamedCode* c = value(&v) ? FindCode(RasterGeometries(), v) : nullptr;
      if (!c) return fail("--raster takes stored, active or blanking (or the code --list-formats shows)");
      o->geometry = c->code;
    } else if (a == "--field-order") {
      if (!value(&v)) return fail("--field-order needs a name or code (see --list-formats)");
      const NamedCode* c = FindCode(FieldOrders(), v);
      if (!c) return fail("unknown field order '" + v + "' (see --list-formats)");
      o->fieldOrder = c->code;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short for this branch and goes on as the input name, for standard input.
      return fail("unknown option '" + a + "'");
    } else {
      positional.push_back(a);
    }
  }
  // Decided before the input and output checks, since these two need neither; threads may still be
  // 0 on this return.
  if (o->listFormats || o->version) {
    if (!positional.empty())
      return fail(std::string(o->version ? "--version" : "--list-formats") + " takes no input file");
    return 0;
  }
  if (positional.size() != 1) return fail(positional.empty() ? "no input file" : "more than one input file");
  o->input = positional[0];
  if (!o->info && o->output.empty()) return fail("no output file (-o)");
  // The module publishes its RGB formats and its Y'CbCr formats of more
  // than 8 bits (10-bit, 16-bit and float) at full resolution only.
  if ((o->format->colorSpace == kColorSpaceRGB || o->format->componentType != 1) && o->resolution != 1)
    return fail(std::string("--format ") + o->format->name + " is full resolution only");
  // The 2-bit area of a line-mapped raster is laid out per field block: not
  // written by this program.
  if (o->format->kind == RasterKind::kTwoBitArea && o->geometry != 4)
    return fail(std::string("--format ") + o->format->name + " is written in the stored raster only");
  // hardware_concurrency may return 0 when the count is not known, which gives one thread; 32 is
  // cut to 16.
  if (o->threads == 0) {
    const unsigned n = std::thread::hardware_concurrency();
    o->threads = n == 0 ? 1 : std::min<u32>(n, kMaxThreads);
  }
  return 0;
}
