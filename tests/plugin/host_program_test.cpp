// The host program and the built module as users and hosts meet them: the
// module loaded with dlopen, its exported symbols, the program's interface,
// and every test stream decoded in each mode against ffmpeg.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "tests/plugin/HostProgramRun.h"
#include "tests/plugin/ModuleTestSupport.h"
#include "tests/support/FfmpegReference.h"

namespace {

using namespace hostprogram;
using testsupport::ProcessResult;
using testsupport::RunProcess;

TEST(ModuleLibrary, ExportsExactlyTheSixEntryPoints) {
  ASSERT_EQ(access(ModuleFile().c_str(), R_OK), 0) << ModuleFile() << " not built";
  const ProcessResult r = RunProcess({"nm", "-D", "--defined-only", ModuleFile()});
  if (!r.started) GTEST_SKIP() << "nm not available: " << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::set<std::string> names;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name + " " + type);
  }
  EXPECT_EQ(names, (std::set<std::string>{"ZEP2CanUnloadNow T", "ZEP2GetClassFactory T", "ZEP2RegisterComponent T",
                                          "ZEP2RegisterPlugin T", "ZEP2Shutdown T", "ZEP2Startup T"}))
      << r.out;
}

TEST(ModuleLibrary, LoadedWithDlopenAsAHostLoadsIt) {
  void* module = dlopen(ModuleFile().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto sym = [&](const char* name) { return dlsym(module, name); };
  auto registerPlugin = reinterpret_cast<KOMResult (*)(IKOMUnknown*, IPluginDefinition**)>(sym("ZEP2RegisterPlugin"));
  auto registerComponent =
      reinterpret_cast<KOMResult (*)(IKOMUnknown*, u32, IComponentDefinition**)>(sym("ZEP2RegisterComponent"));
  auto getClassFactory =
      reinterpret_cast<KOMResult (*)(IKOMUnknown*, const GUID&, const GUID&, void**)>(sym("ZEP2GetClassFactory"));
  auto canUnloadNow = reinterpret_cast<KOMResult (*)(IKOMUnknown*)>(sym("ZEP2CanUnloadNow"));
  auto startup = reinterpret_cast<KOMResult (*)(IKOMUnknown*)>(sym("ZEP2Startup"));
  auto shutdown = reinterpret_cast<KOMResult (*)()>(sym("ZEP2Shutdown"));
  ASSERT_TRUE(registerPlugin && registerComponent && getClassFactory && canUnloadNow && startup && shutdown);
  EXPECT_EQ(sym("MPEG2IBPDebugPrintf"), nullptr);  // nothing else is visible
  {
    HostRoot host;
    KOMPtr<IPluginDefinition> plugin;
    ASSERT_EQ(registerPlugin(&host, plugin.Out()), 0);
    KOMPtr<IComponentDefinition> component;
    ASSERT_EQ(registerComponent(&host, 0, component.Out()), 0);
    ASSERT_EQ(startup(&host), 0);
    EXPECT_EQ(canUnloadNow(&host), 0);
    KOMPtr<IKOMClassFactory> factory;
    ASSERT_EQ(getClassFactory(&host, CLSID_MPEG2IBPCodec, IID_IKOMClassFactory, factory.OutVoid()), 0);
    EXPECT_EQ(canUnloadNow(&host), KOM_E_FAIL);
    KOMPtr<ICodec> codec;
    ASSERT_EQ(factory->CreateInstance(&host, nullptr, IID_ICodec, codec.OutVoid()), 0);
    factory.Reset();
    EXPECT_EQ(canUnloadNow(&host), KOM_E_FAIL);
    IDataFormat* first = nullptr;
    ASSERT_EQ(codec->GetDataFormat(&first), 0u);
    u32 vcid = 0;
    EXPECT_EQ(first->GetValue(PropKey_VCID, &vcid), 0u);
    EXPECT_EQ(vcid, 4000u);
    first->Release();
    codec.Reset();
    EXPECT_EQ(canUnloadNow(&host), 0);
    EXPECT_EQ(shutdown(), 0);
    EXPECT_EQ(host.Factory().OutstandingReferences(), 0u);
    EXPECT_EQ(host.Sink().OutstandingReferences(), 0u);
  }
  EXPECT_EQ(dlclose(module), 0);
}

TEST(HostProgram, CommandLine) {
  ASSERT_EQ(access(Program().c_str(), X_OK), 0) << Program() << " not built";
  ProcessResult r = Decode({"--list-formats"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("uyvy"), std::string::npos);
  EXPECT_NE(r.out.find("yuyv"), std::string::npos);
  // The stream sizes come from the module's compression types.
  for (const char* size : {"\n 352x240 ", "\n 720x576 ", "\n 720x608 ", "\n1280x720 ", "\n1440x1080", "\n1920x1080"})
    EXPECT_NE(r.out.find(size), std::string::npos) << size << "\n" << r.out;
  EXPECT_EQ(r.out.find("1088"), std::string::npos) << r.out;
  r = Decode({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("mpeg2ibp-decode 1.", 0), 0u) << r.out;

  const std::string stream = testsupport::TestDataPath("420_720x576_tff.m2v");
  const std::string out = TempPath("cli.yuv");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } bad[] = {
      {{}, "no input file"},
      {{stream}, "no output file"},
      {{stream, "-o", out, "--format", "rgb"}, "unknown format"},
      {{stream, "-o", out, "--threads", "17"}, "1 to 16"},
      {{stream, "-o", out, "--threads", "0"}, "1 to 16"},
      {{stream, "-o", out, "--mode", "fast"}, "--mode"},
      {{stream, "-o", out, "--chunk", "-5"}, "--chunk"},
      {{stream, "-o", out, "--max-input", "0"}, "--max-input"},
      {{stream, "-o", out, "--resolution", "double"}, "--resolution"},
      {{stream, "-o", out, "--bogus"}, "unknown option"},
      {{stream, "-o", out, "--chunk", "16777217"}, "--chunk takes a byte count from 1 to 16777216"},
      {{stream, "-o", out, "--chunk=0"}, "--chunk takes"},
      {{"--info=yes", stream}, "--info takes no value"},
      {{stream, "-o", out, "--field-order", "3"}, "unknown field order '3'"},
      {{stream, "-o", out, "--format="}, "unknown format ''"},
      {{stream, "-o", out, "-o", out + ".2"}, "-o given twice"},
      {{"--version", "extra"}, "--version takes no input file"},
      {{"--list-formats", "extra"}, "--list-formats takes no input file"},
  };
  for (const auto& k : bad) {
    r = Decode(k.args);
    EXPECT_EQ(r.exitCode, 2) << k.says;
    EXPECT_NE(r.err.find(k.says), std::string::npos) << r.err;
  }
  r = Decode({TempPath("missing.m2v"), "-o", out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
  const std::string notVideo = TempPath("not_video.m2v");
  std::ofstream(notVideo) << "this is not an MPEG video stream";
  r = Decode({notVideo, "-o", out});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no sequence header"), std::string::npos) << r.err;
  std::remove(notVideo.c_str());
  std::remove(out.c_str());
}

// --name=value is --name value, for every option that takes a value.
TEST(HostProgram, OptionsTakeNameEqualsValue) {
  const std::string stream = testsupport::TestDataPath("420_720x576_tff.m2v");
  const std::vector<std::pair<std::string, std::string>> options = {
      {"--format", "yuyv"},       {"--threads", "3"},       {"--mode", "picture"},  {"--chunk", "16777216"},
      {"--max-input", "9999999"}, {"--resolution", "full"}, {"--raster", "active"}, {"--field-order", "16"}};
  std::vector<u8> first;
  for (bool joined : {false, true}) {
    const std::string out = TempPath(joined ? "joined.yuyv" : "apart.yuyv");
    std::vector<std::string> args = {stream, "-o", out};
    for (const auto& [name, value] : options) {
      if (joined) {
        args.push_back(name + "=" + value);
      } else {
        args.push_back(name);
        args.push_back(value);
      }
    }
    const ProcessResult r = Decode(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("decoded 7 frames 720x288 yuyv", 0), 0u) << r.out;
    const std::vector<u8> bytes = ReadAll(out);
    std::remove(out.c_str());
    EXPECT_EQ(bytes.size(), std::size_t{720} * 288 * 2 * 7);
    if (joined) {
      EXPECT_TRUE(bytes == first);
    } else {
      first = bytes;
    }
  }
}

// Every raster and field-order code --list-formats shows is taken by
// --raster and --field-order as its name is.
TEST(HostProgram, ListedCodesAreAccepted) {
  const ProcessResult list = Decode({"--list-formats"});
  ASSERT_EQ(list.exitCode, 0);
  const std::string stream = testsupport::TestDataPath("420_720x576_tff.m2v");
  int codes = 0;
  std::string option;
  std::istringstream lines(list.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("rasters (", 0) == 0) option = "--raster";
    if (line.rfind("field orders (", 0) == 0) option = "--field-order";
    if (line.empty()) option.clear();
    std::istringstream fields(line);
    std::string name;
    unsigned code = 0;
    if (option.empty() || !(fields >> name >> code)) continue;
    ++codes;
    for (const std::string& value : {name, std::to_string(code)}) {
      const ProcessResult r = Decode({"--info", stream, option, value});
      EXPECT_EQ(r.exitCode, 0) << option << " " << value << ": " << r.err;
    }
  }
  EXPECT_EQ(codes, 3 + 11);
}

std::string SourceFile(const std::string& relative) {
  const std::vector<u8> bytes = ReadAll(std::string(MPEG2IBP_SOURCE_DIR) + "/" + relative);
  return std::string(bytes.begin(), bytes.end());
}

// What the README says of the program and the build, against what they do:
// the stream sizes are the module's, the fuzz stage's job count is the
// variable its script reads, the benchmark target is built by the commands
// given for it, and --info's row is the output file's.
TEST(HostProgram, ReadmeSaysWhatTheProgramDoes) {
  const std::string readme = SourceFile("README.md");
  ASSERT_FALSE(readme.empty());
  const std::string sizes = readme.substr(readme.find("and no other:"), 400);
  const ProcessResult list = Decode({"--list-formats"});
  std::set<std::string> listed;
  std::istringstream lines(list.out.substr(list.out.find("stream sizes")));
  for (std::string line; std::getline(lines, line);) {
    unsigned w = 0, h = 0;
    if (std::sscanf(line.c_str(), " %ux%u", &w, &h) == 2) listed.insert(std::to_string(w) + "×" + std::to_string(h));
  }
  ASSERT_GE(listed.size(), 10u) << list.out;
  for (const std::string& size : listed) EXPECT_NE(sizes.find(size), std::string::npos) << size << " not in the README";
  // The fuzz stage's jobs, and the benchmark target's configuration.
  EXPECT_NE(SourceFile("tests/fuzz/run").find("FUZZ_JOBS"), std::string::npos);
  EXPECT_NE(readme.find("`FUZZ_JOBS=N`"), std::string::npos);
  const std::string bench = SourceFile("bench/README.md");
  EXPECT_LT(bench.find("-DMPEG2IBP_BENCH=ON"), bench.find("--target mpeg2ibp-bench")) << bench.substr(0, 800);
  // --info's rows are the file's: 360 bytes at quarter size, as written.
  const std::string stream = testsupport::TestDataPath("420_720x576_tff.m2v"), out = TempPath("readme.uyvy");
  const ProcessResult info = Decode({"--info", stream});
  EXPECT_NE(info.out.find("stored   quarter first-field                16: 180x144, 360 bytes a row"),
            std::string::npos)
      << info.out;
  const ProcessResult r = Decode({stream, "-o", out, "--resolution", "quarter"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadAll(out).size() % (360 * 144), 0u);
  EXPECT_EQ(ReadAll(out).size() / (360 * 144), 7u);
  std::remove(out.c_str());
}

TEST(HostProgram, InfoNamesTheChosenCompressionType) {
  const struct {
    const char* file;
    const char* size;
    const char* type;
  } cases[] = {
      {"420_720x576_tff.m2v", "720x576", "compression type  4000 \"MPEG2-MPML\" signal standard 8"},
      {"420_720x480_bff.m2v", "720x480", "compression type  4000 \"MPEG2-MPML\" signal standard 2"},
      {"422_720x576_tff.m2v", "720x576", "compression type  4001 \"MPEG2-422ML\" signal standard 8"},
      {"420_1920x1080_tff.m2v", "1920x1080", "signal standard 32, stored 1920x540, 2 field(s)"},
      {"420_1280x720_p.m2v", "1280x720", "signal standard 128, stored 1280x720, 1 field(s)"},
      {"mpeg1_352x288.m1v", "352x288", "\"MPEG1\" signal standard 8"},
  };
  for (const auto& k : cases) {
    const ProcessResult r = Decode({"--info", testsupport::TestDataPath(k.file)});
    EXPECT_EQ(r.exitCode, 0) << k.file << r.err;
    EXPECT_NE(r.out.find(std::string("size              ") + k.size), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(k.type), std::string::npos) << k.file << "\n" << r.out;
  }
  // The preset's mismatch with the codec's first type is how it finds its
  // best match: said so, not as the stream's fault.
  const ProcessResult r = Decode({"--info", testsupport::TestDataPath("420_1920x1080_tff.m2v")});
  EXPECT_NE(r.out.find("preset            the codec's first type (4000, signal standard 2) does not fit (the "
                       "stream's height is not the compression type's: result 200); its best match is 4031\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("chosen by preset (its best match for the stream)"), std::string::npos) << r.out;
}

// A copy of a test stream with `patch` applied at every start code of the
// given value (offset 0: the code's byte after 00 00 01); answers its path.
template <class Patch>
std::string PatchedStream(const char* file, u8 code, const std::string& name, Patch patch) {
  std::vector<u8> data = ReadAll(testsupport::TestDataPath(file));
  int patched = 0;
  for (std::size_t i = 0; i + 8 < data.size(); ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == code && patch(&data[i + 3], patched))
      ++patched;
  EXPECT_GT(patched, 0) << name;
  const std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return path;
}

std::string WriteTemp(const std::string& name, const std::vector<u8>& data) {
  const std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return path;
}

// Failures in the user's words: the first line says what failed and what to
// do, in words only; the framework and engine results and the codec's own
// lines follow for a bug report, and no line names a source file's path.
TEST(HostProgram, FailuresSayWhatFailedInWords) {
  const std::string stream = testsupport::TestDataPath("420_720x576_tff.m2v"), out = TempPath("words.uyvy");
  const std::string notVideo = TempPath("words_text.m2v");
  std::ofstream(notVideo) << "this is not an MPEG video stream";
  const std::string missing = TempPath("words_missing.m2v");
  // The first bytes of ffmpeg's streams of other codecs (an .m4v file is an
  // MP4 file), the rest of each file zero.
  auto other = [](const char* name, const std::string& hex) {
    std::vector<u8> bytes(8192, 0);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes[i / 2] = u8(std::stoi(hex.substr(i, 2), nullptr, 16));
    return WriteTemp(name, bytes);
  };
  const std::string m4v = other("words.m4v",
                                "0000001c667479704d345620000002004d34562069736f6d69736f3200000008667265650000"
                                "9fe06d646174000001b3001007000001b610608d82e3"),
                    mpeg4 = other("words.cmp", "000001b001000001b58913000001000000012000c48d8800cd0a041e1443"),
                    h264 = other("words.h264", "000000016764000dacd94141fb011000000300100000030320f142996000"),
                    h265 = other("words.h265", "0000000140010c01ffff01600000030090000003000003003c9598090000");
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string says;     // on the first line
    std::string details;  // on the lines after it
    int status = 1;
  } cases[] = {
      // A layout the stream's type does not offer is the user's choice: no
      // bug report, the layouts offered at that resolution, status 2.
      {"layout the type has no raster for",
       {testsupport::TestDataPath("420_1280x720_p.m2v"), "-o", out, "--field-order", "interleaved-top-first"},
       "compression type 4034 of the stream does not offer the stored raster in field order interleaved-top-first "
       "(1) at full resolution in uyvy; at full resolution it offers stored progressive, stored frame-halves-a,",
       "",
       2},
      {"layout the engine refuses",
       {stream, "-o", out, "--resolution", "half", "--field-order", "1"},
       "does not offer the stored raster in field order interleaved-top-first (1) at half resolution in uyvy; at half "
       "resolution it offers stored first-field, stored second-field, stored half-frame-a, stored half-frame-b, "
       "active first-field, active second-field, blanking first-field, blanking second-field (--info INPUT lists",
       "",
       2},
      {"full disk", {stream, "-o", "/dev/full"}, "cannot write the output: no space left on device", ""},
      {"missing input", {missing, "-o", out}, "cannot read " + missing + ": no such file or directory", ""},
      {"not a video stream",
       {notVideo, "-o", out},
       "no sequence header: not an MPEG-1/MPEG-2 video elementary stream (from a program or transport stream: ffmpeg "
       "-i IN -c:v copy -f mpeg2video OUT.m2v)",
       ""},
      {"MPEG-4 Part 2 in an MP4 file",
       {m4v, "-o", out},
       m4v + " is an MP4 or QuickTime file holding MPEG-4 Part 2 video: this program decodes MPEG-1 and MPEG-2 video",
       ""},
      {"MPEG-4 Part 2", {mpeg4, "-o", out}, "is an MPEG-4 Part 2 stream: this program decodes MPEG-1 and MPEG-2", ""},
      {"H.264", {h264, "-o", out}, h264 + " is an H.264 stream: this program decodes MPEG-1 and MPEG-2 video", ""},
      {"H.265", {h265, "-o", out}, "is an H.265 stream: this program decodes MPEG-1 and MPEG-2 video", ""},
      {"size no type has",
       {testsupport::TestDataPath("422_352x288_p.m2v"), "-o", out},
       "the codec has no compression type for a 352x288 4:2:2 4:2:2@Main stream (--list-formats lists the sizes",
       ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.args[2] == "/dev/full" && access("/dev/full", W_OK) != 0) continue;
    const ProcessResult r = Decode(k.args);
    EXPECT_EQ(r.exitCode, k.status);
    const std::string first = r.err.substr(0, r.err.find('\n'));
    EXPECT_NE(first.find(k.says), std::string::npos) << r.err;
    if (k.status == 2) {
      EXPECT_EQ(r.err.find("bug report"), std::string::npos) << r.err;
    }
    for (const char* code : {"framework result", "engine result", "MPEG2IBPCODEC_", "Failed."})
      EXPECT_EQ(first.find(code), std::string::npos) << code << " on the first line: " << r.err;
    if (!k.details.empty()) {
      EXPECT_NE(r.err.find(k.details), std::string::npos) << r.err;
    }
    // A source file is named without its directories.
    for (std::size_t at = 0; (at = r.err.find(".cpp", at)) != std::string::npos; ++at) {
      const std::size_t word = r.err.find_last_of(" \t\n", at);
      EXPECT_EQ(r.err.substr(word + 1, at - word).find('/'), std::string::npos) << r.err;
    }
    std::remove(out.c_str());
  }
  for (const std::string& f : {notVideo, m4v, mpeg4, h264, h265}) std::remove(f.c_str());
}

// --info says the field order, the aspect ratio, the colour description and
// a variable bit rate in words, from the stream's own headers.
TEST(HostProgram, InfoSaysTheDisplayInWords) {
  // The sequence display extension (id 2) of a stream tagged BT.709:
  // colour_primaries, transfer_characteristics and matrix_coefficients in
  // bytes 2, 3 and 4 after the code.
  const std::string tagged601 = PatchedStream("fields_480_bff_ibp.m2v", 0xB5, "info_601.m2v", [](u8* p, int) {
    if ((p[1] >> 4) != 2 || !(p[1] & 1)) return false;
    p[2] = p[3] = p[4] = 6;
    return true;
  });
  // The MPEG-1 pel aspect ratio, the high nibble of the header's byte 7.
  const std::string pels = PatchedStream("mpeg1_352x288.m1v", 0xB3, "info_pels.m1v", [](u8* p, int) {
    p[4] = u8((p[4] & 0x0F) | (8 << 4));
    return true;
  });
  const struct {
    std::string file;
    const char* fieldOrder;
    const char* aspect;
    const char* colour;
    const char* bitRate;
  } cases[] = {
      {testsupport::TestDataPath("420_720x576_tff.m2v"), "top field first", "4:3", "not given", "15000000 bit/s"},
      {testsupport::TestDataPath("420_720x480_bff.m2v"), "bottom field first", "4:3", "not given", "15000000 bit/s"},
      // Field pictures: the first one's structure says which comes first.
      {testsupport::TestDataPath("fields_1080_tff.m2v"), "top field first", "4:3",
       "primaries BT.709, transfer BT.709, matrix BT.709", "20000000 bit/s"},
      {testsupport::TestDataPath("fields_480_bff_ibp.m2v"), "bottom field first", "4:3",
       "primaries BT.709, transfer BT.709, matrix BT.709", "4000000 bit/s"},
      {tagged601, "bottom field first", "4:3",
       "primaries BT.601 525 (SMPTE 170M), transfer BT.601 (SMPTE 170M), matrix BT.601 525 (SMPTE 170M)",
       "4000000 bit/s"},
      {testsupport::TestDataPath("420_1280x720_p.m2v"), "progressive", "16:9",
       "primaries BT.709, transfer BT.709, matrix BT.709", "80000000 bit/s"},
      {testsupport::TestDataPath("mpeg1_352x288.m1v"), "progressive", "1:1 square pixels", "not given", "variable"},
      {pels, "progressive", "pixels 0.9157 as high as wide (CCIR 601, 625 lines), the picture 1.33:1", "not given",
       "variable"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.file);
    const ProcessResult r = Decode({"--info", k.file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("\nfield order       ") + k.fieldOrder + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("\naspect ratio      ") + k.aspect + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("\ncolour            ") + k.colour + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("\nbit rate          ") + k.bitRate + "\n"), std::string::npos) << r.out;
  }
  std::remove(tagged601.c_str());
  std::remove(pels.c_str());
}

// Chroma no compression type has (4:4:4, the reserved code 0): refused by
// name before the output exists, whether or not the preset names a type.
TEST(HostProgram, ChromaNoTypeTakesIsRefusedBeforeTheOutputExists) {
  const struct {
    u8 chroma;
    const char* says;
  } cases[] = {{3, "720x576 4:4:4 Main@Main"}, {0, "720x576 reserved chroma format 0 Main@Main"}};
  for (const auto& k : cases) {
    const std::string name = "chroma" + std::to_string(k.chroma) + ".m2v";
    // chroma_format: bits 13-14 of the sequence extension (id 1).
    const std::string in = PatchedStream("420_720x576_tff.m2v", 0xB5, name, [&](u8* p, int) {
      if ((p[1] >> 4) != 1) return false;
      p[2] = u8((p[2] & ~0x06) | (k.chroma << 1));
      return true;
    });
    const std::string out = TempPath(name + ".uyvy");
    for (const char* mode : {"stream", "frame"}) {
      const ProcessResult r = Decode({in, "-o", out, "--mode", mode});
      EXPECT_EQ(r.exitCode, 1) << k.says;
      EXPECT_NE(r.err.find(std::string("the codec has no compression type for a ") + k.says + " stream"),
                std::string::npos)
          << r.err;
      EXPECT_NE(access(out.c_str(), F_OK), 0) << k.says << ": output created";
      std::remove(out.c_str());
    }
    const ProcessResult info = Decode({"--info", in});
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_NE(info.err.find(k.says), std::string::npos) << info.err;
    std::remove(in.c_str());
  }
}

// Repeated fields set on coded pictures (B pictures among them): every mode
// writes the rasters stream mode writes, repeats included. `pattern` per
// coded picture: 'R' repeat_first_field with top_field_first, 'r' without,
// '.' as coded; with `progressiveFrame` the picture is marked progressive too
// (an interlaced sequence repeats only a progressive frame's field).
TEST(HostProgramStreams, RepeatedFieldsComeOutAlikeInEveryMode) {
  const struct {
    const char* file;
    const char* pattern;
    bool progressiveFrame;
    int rasters;
  } cases[] = {
      {"420_352x288_p.m2v", "R.r.RR.r", false, 16},  // progressive sequence: the frame once or twice more
      {"420_720x480_bff.m2v", "rR.Rr.R", true, 9},   // interlaced: every two fields one raster more
      {"pulldown_480.m2v", "", false, 30},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.file);
    int picture = 0;
    // The picture coding extension (id 8): top_field_first bit 24,
    // repeat_first_field bit 30, progressive_frame bit 32.
    const std::string in = PatchedStream(k.file, 0xB5, std::string("repeats_") + k.file, [&](u8* p, int) {
      if ((p[1] >> 4) != 8) return false;
      const std::size_t n = std::strlen(k.pattern);
      const char c = n ? k.pattern[picture++ % n] : '.';
      if (c == '.') return n == 0;
      p[4] = u8((p[4] & ~0x80) | (c == 'R' ? 0x80 : 0) | 0x02);
      if (k.progressiveFrame) p[5] |= 0x80;
      return true;
    });
    std::vector<u8> first;
    for (const std::vector<std::string>& run :
         std::vector<std::vector<std::string>>{{"--mode", "stream"},
                                               {"--mode", "stream", "--chunk", "4096"},
                                               {"--mode", "picture"},
                                               {"--mode", "frame"}}) {
      const std::string out = TempPath("repeats.uyvy");
      std::vector<std::string> args = {in, "-o", out, "--threads", "3"};
      args.insert(args.end(), run.begin(), run.end());
      const ProcessResult r = Decode(args);
      const std::vector<u8> bytes = ReadAll(out);
      std::remove(out.c_str());
      ASSERT_EQ(r.exitCode, 0) << run[1] << ": " << r.err;
      EXPECT_EQ(r.out.rfind("decoded " + std::to_string(k.rasters) + " frames", 0), 0u) << run[1] << ": " << r.out;
      if (first.empty())
        first = bytes;
      else
        EXPECT_TRUE(bytes == first) << run[1] << " differs from stream mode";
    }
    std::remove(in.c_str());
  }
}

// The program run with a limit on the size of the files it writes (as a
// full disk stops it), the limit's signal ignored so that writes fail with
// EFBIG, its standard output appended to `appendTo` when one is named;
// answers its exit status and standard error.
ProcessResult RunWithFileSizeLimit(const std::vector<std::string>& args, rlim_t limit,
                                   const std::string& appendTo = "") {
  const std::string errPath = TempPath("limited.err");
  // Everything the child needs is made before the fork.
  std::string program = Program();
  std::vector<std::string> copy = args;
  std::vector<char*> argv = {program.data()};
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const rlimit l{limit, limit};
  const pid_t pid = fork();
  if (pid == 0) {
    setrlimit(RLIMIT_FSIZE, &l);
    // As a shell's ulimit -f leaves it: the program takes the limit itself.
    signal(SIGXFSZ, SIG_DFL);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, 2);
    const int out = appendTo.empty() ? -1 : open(appendTo.c_str(), O_WRONLY | O_APPEND);
    if (out >= 0) dup2(out, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ProcessResult r;
  int status = 0;
  r.started = pid > 0 && waitpid(pid, &status, 0) == pid;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const std::vector<u8> err = ReadAll(errPath);
  r.err.assign(err.begin(), err.end());
  std::remove(errPath.c_str());
  return r;
}

// A write that fails part-way through a raster (a full disk, here a 3 MiB
// file-size limit) leaves the file holding exactly the whole rasters the
// program reports.
TEST(HostProgram, AFailedWriteLeavesTheWholeFramesItReports) {
  const std::string stream = testsupport::TestDataPath("420_720x576_tff.m2v");
  const struct {
    const char* format;
    const char* mode;
    std::size_t frameBytes;
    std::size_t kept;  // bytes the file held before, appended to through standard output
  } cases[] = {{"uyvy", "stream", 720 * 576 * 2, 0},
               {"uyvy", "frame", 720 * 576 * 2, 0},
               {"uyvy2_8", "picture", 720 * 576 * 5 / 2, 0},
               {"uyvy", "stream", 720 * 576 * 2, 1000000}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.format) + " " + k.mode + " after " + std::to_string(k.kept));
    const std::string out = TempPath("limited.raw");
    std::vector<u8> before(k.kept);
    for (std::size_t i = 0; i < k.kept; ++i) before[i] = u8(i * 7 + 1);
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(before.data()), static_cast<std::streamsize>(before.size()));
    const ProcessResult r =
        k.kept ? RunWithFileSizeLimit({stream, "-o", "-", "--format", k.format, "--mode", k.mode}, rlim_t{3} << 20, out)
               : RunWithFileSizeLimit({stream, "-o", out, "--format", k.format, "--mode", k.mode}, rlim_t{3} << 20);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::size_t whole = ((std::size_t{3} << 20) - k.kept) / k.frameBytes;
    EXPECT_NE(r.err.find("cannot write the output"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::to_string(whole) + " frames written to " + (k.kept ? "standard output" : out)),
              std::string::npos)
        << r.err;
    const std::vector<u8> after = ReadAll(out);
    EXPECT_EQ(after.size(), k.kept + whole * k.frameBytes);
    EXPECT_TRUE(after.size() >= k.kept && std::equal(before.begin(), before.end(), after.begin()))
        << "what the file held before is lost";
    std::remove(out.c_str());
  }
}

// The program with standard input read through a pipe from `file`.
ProcessResult DecodeFromPipe(const std::string& file, std::vector<std::string> args) {
  args.insert(args.begin(), {"/bin/sh", "-c", "f=$1; shift; cat \"$f\" | \"$@\"", "sh", file, Program(), "-"});
  return RunProcess(args);
}

// The summary without its timing.
std::string SummaryLines(const std::string& out) {
  std::string s = out;
  const std::size_t in = s.find(" in ");
  const std::size_t end = s.find('\n');
  if (in != std::string::npos && end != std::string::npos && in < end) s.erase(in, end - in);
  return s;
}

// Standard input is read as it arrives and decoded as a file is: a new
// sequence of another size starts a new configuration there too, in every
// mode and chunk size.
TEST(HostProgram, StandardInputFollowsSequenceChangesAsAFileDoes) {
  const std::vector<u8> p352 = ReadAll(testsupport::TestDataPath("420_352x288_p.m2v")),
                        p576 = ReadAll(testsupport::TestDataPath("420_720x576_tff.m2v")),
                        m1 = ReadAll(testsupport::TestDataPath("mpeg1_352x288.m1v"));
  const struct {
    const char* name;
    std::vector<const std::vector<u8>*> pieces;
    u32 frames, changes;
  } cases[] = {
      {"352 then 720", {&p352, &p576}, 15, 1},
      {"four sequences", {&p352, &p576, &m1, &p576}, 30, 3},
  };
  for (const auto& k : cases) {
    std::vector<u8> data;
    for (const auto* p : k.pieces) data.insert(data.end(), p->begin(), p->end());
    const std::string in = WriteTemp("concat.m2v", data), out = TempPath("concat.uyvy");
    for (const auto& [mode, chunk] : {std::pair<const char*, const char*>{"stream", "1048576"},
                                      {"stream", "184"},
                                      {"picture", "1048576"},
                                      {"frame", "1048576"}}) {
      SCOPED_TRACE(std::string(k.name) + ", " + mode + " mode, chunks of " + chunk);
      const std::vector<std::string> args = {"-o", out, "--mode", mode, "--chunk", chunk, "--threads", "2"};
      std::vector<std::string> fileArgs = args;
      fileArgs.insert(fileArgs.begin(), in);
      const ProcessResult fromFile = Decode(fileArgs);
      ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
      const std::vector<u8> fileBytes = ReadAll(out);
      const ProcessResult fromPipe = DecodeFromPipe(in, args);
      ASSERT_EQ(fromPipe.exitCode, 0) << fromPipe.err;
      EXPECT_TRUE(ReadAll(out) == fileBytes);
      EXPECT_EQ(SummaryLines(fromPipe.out), SummaryLines(fromFile.out));
      EXPECT_EQ(fromFile.out.rfind("decoded " + std::to_string(k.frames) + " frames", 0), 0u) << fromFile.out;
      std::size_t changes = 0;
      for (std::size_t at = 0; (at = fromPipe.out.find("new sequence at byte", at)) != std::string::npos; ++at)
        ++changes;
      EXPECT_EQ(changes, k.changes) << fromPipe.out;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Picture and frame mode hold a sequence whole, up to --max-input bytes, and
// stop with a clear error past it; stream mode holds a bounded part of any
// input. An input with no sequence header in its first 16 MiB ends there.
TEST(HostProgram, HeldInputIsBounded) {
  const std::string stream = testsupport::TestDataPath("420_720x576_tff.m2v"), out = TempPath("bounded.uyvy");
  for (bool pipe : {false, true}) {
    for (const char* mode : {"stream", "picture", "frame"}) {
      SCOPED_TRACE(std::string(mode) + (pipe ? " mode from a pipe" : " mode"));
      const std::vector<std::string> args = {"-o", out, "--mode", mode, "--max-input", "10000"};
      std::vector<std::string> fileArgs = args;
      fileArgs.insert(fileArgs.begin(), stream);
      const ProcessResult r = pipe ? DecodeFromPipe(stream, args) : Decode(fileArgs);
      if (std::string(mode) == "stream") {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("decoded 7 frames"), std::string::npos) << r.out;
      } else {
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.err.find("input too large"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("limit of 10000 bytes (--max-input)"), std::string::npos) << r.err;
      }
    }
  }
  for (const char* mode : {"stream", "picture"}) {
    const ProcessResult zeros = RunProcess(
        {"/bin/sh", "-c", "head -c 20000000 /dev/zero | \"$1\" - -o \"$2\" --mode $3", "sh", Program(), out, mode});
    EXPECT_EQ(zeros.exitCode, 1) << mode;
    EXPECT_NE(zeros.err.find("no sequence header in its first 16777216 bytes"), std::string::npos) << zeros.err;
  }
  // The limit is exact, whatever the reads bring: a header at byte
  // 17,000,000 of a file read 16 MiB at a time is not looked for; one just
  // inside the limit is found.
  for (const std::size_t at : {std::size_t{17000000}, (std::size_t{16} << 20) - 4096}) {
    std::vector<u8> late(at, 0);
    const std::vector<u8> video = ReadAll(stream);
    late.insert(late.end(), video.begin(), video.end());
    const std::string path = WriteTemp("late_header.m2v", late);
    const ProcessResult r = Decode({path, "-o", out, "--chunk", "16777216"});
    EXPECT_EQ(r.exitCode, at > (std::size_t{16} << 20) ? 1 : 0) << at << ": " << r.err;
    std::remove(path.c_str());
  }
  std::remove(out.c_str());
}

// Picture coding types outside I, P and B (0 is forbidden, 4 is MPEG-1's
// D picture, 5 to 7 reserved) cannot be decoded: in every mode the picture
// is named, it and the pictures that depend on it are replaced, the output
// keeps a raster for every picture, the same in every mode, and the status
// says pictures were replaced. Frame mode must not take them for B pictures
// it may skip.
TEST(HostProgram, PicturesOfOtherCodingTypesAreReplacedInEveryMode) {
  const struct {
    const char* file;
    bool everyLater;  // every picture after the first, else the second only
    u8 type;
    std::size_t frames;
  } cases[] = {
      {"420_352x288_p.m2v", false, 0, 8},  {"420_720x576_tff.m2v", false, 0, 7}, {"mpeg1_352x288.m1v", false, 0, 8},
      {"420_352x288_p.m2v", true, 0, 8},   {"420_352x288_p.m2v", true, 4, 8},    {"mpeg1_352x288.m1v", true, 4, 8},
      {"420_720x576_tff.m2v", true, 7, 7}, {"mpeg1_352x288.m1v", true, 7, 8},    {"420_720x576_tff.m2v", false, 4, 7},
  };
  for (const auto& k : cases) {
    std::vector<u8> data = ReadAll(testsupport::TestDataPath(k.file));
    int pictures = 0;
    for (std::size_t i = 0; i + 6 < data.size(); ++i) {
      // The picture header: 00 00 01 00, temporal_reference (10 bits), picture_coding_type (3).
      if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || data[i + 3] != 0) continue;
      if (++pictures == 2 || (k.everyLater && pictures > 2))
        data[i + 5] = static_cast<u8>((data[i + 5] & ~0x38) | (k.type << 3));
    }
    ASSERT_GT(pictures, 2) << k.file;
    const std::string in = TempPath("codingtype.m2v"), out = TempPath("codingtype.uyvy");
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    std::vector<u8> first;
    for (const char* mode : {"stream", "picture", "frame"}) {
      const std::string what = std::string(k.file) + " type " + std::to_string(k.type) +
                               (k.everyLater ? " from" : " at") + " the second picture, " + mode + " mode";
      const ProcessResult r = Decode({in, "-o", out, "--mode", mode});
      EXPECT_EQ(r.exitCode, 3) << what << ": " << r.err;
      EXPECT_NE(r.err.find("names no coding type the stream may use (" + std::to_string(k.type) + ")"),
                std::string::npos)
          << what << ": " << r.err;
      EXPECT_NE(r.out.find("damaged pictures"), std::string::npos) << what << ": " << r.out;
      const std::vector<u8> bytes = ReadAll(out);
      const std::size_t frameBytes = std::string(k.file).starts_with("420_720") ? 720u * 576 * 2 : 352u * 288 * 2;
      EXPECT_EQ(bytes.size(), k.frames * frameBytes) << what;
      if (first.empty())
        first = bytes;
      else
        EXPECT_TRUE(bytes == first) << what << ": the modes differ";
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

void CheckStream(const testsupport::TestStream& s, const std::vector<const char*>& modes) {
  const testsupport::DecodedStream ref = testsupport::DecodeWithFfmpeg(s.path);
  ASSERT_TRUE(ref.ok) << ref.error;
  const std::size_t frameBytes = std::size_t(s.width) * s.height * 2;
  std::vector<u8> first;
  for (const char* mode : modes) {
    SCOPED_TRACE(mode);
    const Decoded d = RunProgram(s, mode);
    ASSERT_EQ(d.exitCode, 0) << d.err;
    const std::string summary = "decoded " + std::to_string(ref.frames.size()) + " frames " + std::to_string(s.width) +
                                "x" + std::to_string(s.height) + " uyvy in ";
    EXPECT_EQ(d.out.rfind(summary, 0), 0u) << d.out;
    ASSERT_EQ(d.bytes.size(), frameBytes * ref.frames.size());
    if (!first.empty()) {
      EXPECT_TRUE(d.bytes == first) << "differs from stream mode";
      continue;
    }
    first = d.bytes;
    double worst = INFINITY;
    for (std::size_t i = 0; i < ref.frames.size(); ++i) {
      std::string describe;
      const double psnr = FramePsnr(d.bytes.data() + i * frameBytes, s, ref.frames[i], &describe);
      worst = std::min(worst, psnr);
      EXPECT_GT(psnr, 50.0) << "frame " << i << ": " << describe;
    }
    ::testing::Test::RecordProperty(s.file + "_min_psnr", std::to_string(worst));
  }
}

// Half and quarter resolution: one field at a half or a quarter of the
// width, the same in stream and frame mode; its lumas are those of every
// r-th line and sample of the full-resolution picture.
TEST(HostProgramStreams, ReducedResolution) {
  for (const testsupport::TestStream& s : testsupport::TestStreams()) {
    if (s.file != "420_720x576_tff.m2v" && s.file != "420_1280x720_p.m2v" && s.file != "420_352x288_p.m2v" &&
        s.file != "420_352x288_tff_altscan.m2v")
      continue;
    const Decoded full = RunProgram(s, "stream");
    ASSERT_EQ(full.exitCode, 0) << full.err;
    for (int r : {2, 4}) {
      SCOPED_TRACE(s.file + " 1/" + std::to_string(r));
      const std::vector<std::string> extra = {"--resolution", r == 2 ? "half" : "quarter"};
      const Decoded stream = RunProgram(s, "stream", extra);
      const Decoded frame = RunProgram(s, "frame", extra);
      ASSERT_EQ(stream.exitCode, 0) << stream.err;
      ASSERT_EQ(frame.exitCode, 0) << frame.err;
      const std::size_t w = s.width / r, h = s.height / r;
      ASSERT_EQ(stream.bytes.size(), w * h * 2 * s.frames);
      ASSERT_EQ(full.bytes.size(), std::size_t(s.width) * s.height * 2 * s.frames);
      EXPECT_TRUE(stream.bytes == frame.bytes);
      std::size_t wrong = 0;
      for (std::size_t f = 0; f < std::size_t(s.frames); ++f)
        for (std::size_t y = 0; y < h; ++y)
          for (std::size_t x = 0; x < w; ++x)
            wrong += stream.bytes[((f * h + y) * w + x) * 2 + 1] !=
                     full.bytes[((f * s.height + y * r) * s.width + x * r) * 2 + 1];
      EXPECT_EQ(wrong, 0u);
    }
  }
}

// Chunks of any size give the same pictures as one chunk of the default size,
// also where the module widens or moves the lines into the raster (a chunk
// that completes no picture leaves that work to the one that does).
TEST(HostProgramStreams, ChunkSizesDoNotChangeThePictures) {
  const std::vector<std::string> stored, active = {"--raster", "active"};
  const struct {
    const char* file;
    const std::vector<std::string>& layout;
  } cases[] = {
      {"420_720x576_tff.m2v", stored}, {"420_1440x1080_tff.m2v", stored},       {"420_720x576_tff.m2v", active},
      {"mpeg1_352x288.m1v", active},   {"420_352x288_tff_altscan.m2v", active}, {"fields_576_conceal.m2v", active},
  };
  for (const auto& k : cases)
    for (const testsupport::TestStream& s : testsupport::TestStreams()) {
      if (s.file != k.file) continue;
      SCOPED_TRACE(s.file + (k.layout.empty() ? " stored" : " active"));
      const Decoded whole = RunProgram(s, "stream", k.layout);
      ASSERT_EQ(whole.exitCode, 0) << whole.err;
      for (const char* chunk : {"7", "184", "4096"}) {
        std::vector<std::string> args = k.layout;
        args.insert(args.end(), {"--chunk", chunk});
        const Decoded d = RunProgram(s, "stream", args);
        ASSERT_EQ(d.exitCode, 0) << d.err;
        EXPECT_TRUE(d.bytes == whole.bytes) << "chunk " << chunk;
      }
    }
}

// A stream of many pictures in one chunk: the drain gives every picture the
// codec still holds, as many as there are.
TEST(HostProgramStreams, EveryPictureOfALongChunkIsDrained) {
  const std::vector<u8> one = ReadAll(testsupport::TestDataPath("420_352x288_p.m2v"));
  std::vector<u8> data;
  for (int i = 0; i < 12; ++i) data.insert(data.end(), one.begin(), one.end());
  const std::string in = WriteTemp("long.m2v", data), out = TempPath("long.uyvy");
  ProcessResult r = Decode({in, "-o", out, "--mode", "picture"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<u8> pictures = ReadAll(out);
  for (const char* chunk : {"4096", "16777216"}) {
    r = Decode({in, "-o", out, "--chunk", chunk});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("decoded 96 frames", 0), 0u) << "chunk " << chunk << ": " << r.out;
    EXPECT_TRUE(ReadAll(out) == pictures) << "chunk " << chunk;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// YUYV is UYVY with the bytes of each pair swapped.
TEST(HostProgramStreams, YuyvIsUyvyReordered) {
  for (const testsupport::TestStream& s : testsupport::TestStreams()) {
    if (s.file != "422_720x576_tff.m2v") continue;
    const Decoded uyvy = RunProgram(s, "stream");
    const Decoded yuyv = RunProgram(s, "stream", {"--format", "yuyv"});
    ASSERT_EQ(uyvy.exitCode, 0) << uyvy.err;
    ASSERT_EQ(yuyv.exitCode, 0) << yuyv.err;
    ASSERT_EQ(uyvy.bytes.size(), yuyv.bytes.size());
    ASSERT_FALSE(uyvy.bytes.empty());
    std::vector<u8> swapped = uyvy.bytes;
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    EXPECT_TRUE(swapped == yuyv.bytes);
    EXPECT_NE(yuyv.out.find(" yuyv in "), std::string::npos) << yuyv.out;
  }
}

// The codec publishes no 352-wide 4:2:2 type: such a stream is refused with
// a message, before anything is decoded.
bool HasNoCompressionType(const testsupport::TestStream& s) {
  return s.chroma == testsupport::Chroma::k422 && s.width == 352;
}

void CheckStreams(int mpegVersion, const std::vector<const char*>& modes) {
  SKIP_IF_NO_FFMPEG();
  for (const testsupport::TestStream& s : testsupport::TestStreams()) {
    // Its repeated fields: host_streams_matrix_test.
    if (s.mpegVersion != mpegVersion || s.pulldown) continue;
    SCOPED_TRACE(s.file);
    if (HasNoCompressionType(s)) {
      const Decoded d = RunProgram(s, "stream");
      EXPECT_EQ(d.exitCode, 1);
      EXPECT_NE(d.err.find("has no compression type"), std::string::npos) << d.err;
      continue;
    }
    CheckStream(s, modes);
  }
}

// Every stream, every mode: the same frames, which match ffmpeg's decode on
// the whole picture area.
TEST(HostProgramStreams, Mpeg2StreamsInEveryModeMatchFfmpeg) { CheckStreams(2, {"stream", "picture", "frame"}); }
TEST(HostProgramStreams, Mpeg1StreamsInEveryModeMatchFfmpeg) { CheckStreams(1, {"stream", "picture", "frame"}); }

}  // namespace
