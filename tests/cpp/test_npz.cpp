// The NPZ/NPY readers against NumPy: make_fixtures.py records what
// numpy.load(allow_pickle=False) makes of every fixture archive and of a
// table of hand-written NPY headers; each result here must match it.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fixtures/fixture_text.h"
#include "vemora_sift/npz.h"

namespace {

using sift::DType;
using sift::NpyArray;
using Fields = std::vector<std::string>;

// at throws on a name missing from the map, which fails the test instead of comparing against a
// wrong type.
DType dtype_named(const std::string& name) {
  static const std::map<std::string, DType> kNames = {
      {"Bool", DType::Bool},       {"I8", DType::I8},       {"I16", DType::I16}, {"I32", DType::I32},
      {"I64", DType::I64},         {"U8", DType::U8},       {"U16", DType::U16}, {"U32", DType::U32},
      {"U64", DType::U64},         {"F16", DType::F16},     {"F32", DType::F32}, {"F64", DType::F64},
      {"Unicode", DType::Unicode}, {"Bytes", DType::Bytes},
  };
  return kNames.at(name);
}

void expect_same_double(double expected, double got) {
  // Any NaN matches any NaN whatever its bits. Every other value must match bit for bit, so -0.0
  // and 0.0 differ.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(got));
  } else {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(expected), std::bit_cast<std::uint64_t>(got)) << expected << " vs " << got;
  }
}

// Compares a read result with NumPy's, given as the fields from `at` on:
// "error", "raw", or "ok DTYPE NDIM DIM... COUNT VALUE...".
void expect_numpy_result(const std::optional<NpyArray>& got, const std::string& error, const Fields& fields,
                         std::size_t at) {
  // Fields from at on read as follows: for "ok I64 2 2 3 6" followed by six values, the dtype is
  // I64, ndim is 2, the shape is {2, 3} and there are 6 values.
  const std::string& outcome = fields.at(at);
  if (outcome == "error") {
    EXPECT_FALSE(got.has_value());
    return;
  }
  ASSERT_TRUE(got.has_value()) << error;
  // "raw" means NumPy loaded the member but it is not decoded here. It must be accepted with dtype
  // Raw and no elements.
  if (outcome == "raw") {
    EXPECT_EQ(got->dtype, DType::Raw);
    EXPECT_EQ(got->size(), 0u);
    return;
  }
  const DType dtype = dtype_named(fields.at(at + 1));
  EXPECT_EQ(got->dtype, dtype);
  std::size_t i = at + 2;
  const std::size_t ndim = std::stoul(fields.at(i++));
  std::vector<std::int64_t> shape;
  for (std::size_t k = 0; k < ndim; ++k) shape.push_back(std::stoll(fields.at(i++)));
  EXPECT_EQ(got->shape, shape);
  const std::size_t count = std::stoul(fields.at(i++));
  ASSERT_EQ(got->size(), count);
  ASSERT_EQ(fields.size(), i + count);
  // String arrays carry their elements only in strings, as code points.
  if (!got->is_numeric()) {
    ASSERT_EQ(got->strings.size(), count);
    for (std::size_t n = 0; n < count; ++n) EXPECT_EQ(got->strings[n], fixtures::decode_codepoints(fields[i + n]));
    return;
  }
  ASSERT_EQ(got->f64.size(), count);
  ASSERT_EQ(got->i64.size(), got->is_integer() ? count : 0u);
  for (std::size_t n = 0; n < count; ++n) {
    // A value is a float, optionally followed by "/int". The slash appears exactly when the dtype
    // is an integer type, and only then is i64 filled.
    const std::string& value = fields[i + n];
    const std::size_t slash = value.find('/');
    expect_same_double(fixtures::decode_float(value.substr(0, slash)), got->f64[n]);
    EXPECT_EQ(slash != std::string::npos, got->is_integer());
    if (slash != std::string::npos) {
      EXPECT_EQ(got->i64[n], std::stoll(value.substr(slash + 1)));
    }
  }
}

// Data following every test header; see make_fixtures.py.
std::string header_data() {
  // Returns 64 bytes: sixteen 4-byte groups, each a byte that rises by one per group followed by
  // three zero bytes.
  std::string data;
  for (char k = 0; k < 16; ++k) data += std::string{static_cast<char>(0x41 + k), 0, 0, 0};
  return data;
}

// Writes the magic, the major version, a zero minor version, the header length little-endian in 2
// bytes for version 1 or 4 bytes otherwise, then the header and the data. A 70-byte header in
// version 1 gives the length bytes 70 and 0.
std::string npy_file(int version, const std::string& header, const std::string& data) {
  std::string out = "\x93NUMPY";
  out += {static_cast<char>(version), 0};
  const std::size_t length_bytes = version == 1 ? 2 : 4;
  for (std::size_t k = 0; k < length_bytes; ++k) out.push_back(static_cast<char>(header.size() >> (8 * k)));
  return out + header + data;
}

std::string simple_header(const std::string& descr, const std::string& shape) {
  return "{'descr': '" + descr + "', 'fortran_order': False, 'shape': " + shape + ", }\n";
}

TEST(NpzOracle, ArchivesOpenAndListAsNumPyDoes) {
  const auto archives = fixtures::records("expected_npz.txt", "archive");
  ASSERT_FALSE(archives.empty()) << "fixtures not found under " << FIXTURE_DIR;
  std::map<std::string, Fields> names;
  // names records are keyed by archive path. The member names start at field 3.
  for (const Fields& fields : fixtures::records("expected_npz.txt", "names")) names[fields[1]] = fields;
  for (const Fields& fields : archives) {
    SCOPED_TRACE(fields[1]);
    std::string error;
    const auto archive = sift::NpzArchive::open(fixtures::path(fields[1]), &error);
    ASSERT_EQ(archive.has_value(), fields[2] == "ok") << error;
    if (!archive) continue;
    const Fields& listed = names.at(fields[1]);
    EXPECT_EQ(archive->names(), Fields(listed.begin() + 3, listed.end()));
    for (const std::string& name : archive->names()) EXPECT_TRUE(archive->has(name)) << name;
    EXPECT_FALSE(archive->has("missing"));
  }
}

TEST(NpzOracle, MembersReadAsNumPyReadsThem) {
  const auto members = fixtures::records("expected_npz.txt", "member");
  ASSERT_FALSE(members.empty()) << "fixtures not found under " << FIXTURE_DIR;
  std::map<std::string, sift::NpzArchive> archives;
  for (const Fields& fields : members) {
    SCOPED_TRACE(fields[1] + " " + fields[2]);
    // Each archive is opened once and cached by path. The dereference assumes every archive that
    // has member records opens.
    if (!archives.contains(fields[1])) archives.emplace(fields[1], *sift::NpzArchive::open(fixtures::path(fields[1])));
    std::string error;
    expect_numpy_result(archives.at(fields[1]).read(fields[2], &error), error, fields, 3);
  }
}

TEST(NpyOracle, HeadersParseAsNumPyParsesThem) {
  const auto headers = fixtures::records("npy_headers.txt", "header");
  ASSERT_FALSE(headers.empty()) << "fixtures not found under " << FIXTURE_DIR;
  for (const Fields& fields : headers) {
    SCOPED_TRACE("version " + fields[1] + ": " + fields[2]);
    std::string error;
    const auto array =
        sift::parse_npy(npy_file(std::stoi(fields[1]), fixtures::decode_pct(fields[2]), header_data()), &error);
    expect_numpy_result(array, error, fields, 3);
  }
}

TEST(Npy, EveryTruncationOfAFileIsRefused) {
  // A 2 by 2 array of <i4 needs 16 data bytes. Every strict prefix, from empty through cuts inside
  // the header, must be refused.
  const std::string file = npy_file(1, simple_header("<i4", "(2, 2)"), std::string(16, '\x01'));
  ASSERT_TRUE(sift::parse_npy(file));
  for (std::size_t length = 0; length < file.size(); ++length) {
    EXPECT_FALSE(sift::parse_npy(file.substr(0, length))) << length;
  }
}

TEST(Npy, RejectsMagicAndVersionsNumPyRejects) {
  const std::string header = simple_header("<i1", "(1,)");
  // The prefixes are a wrong magic, a nonzero minor version, major version 4 and major version 0.
  for (const std::string& prefix : {std::string("\x93NUMPZ\x01\x00", 8), std::string("\x93NUMPY\x01\x01", 8),
                                    std::string("\x93NUMPY\x04\x00", 8), std::string("\x93NUMPY\x00\x00", 8)}) {
    // The header is under 256 bytes, so its length fits in the low byte and the high byte is zero.
    std::string file = prefix + std::string{static_cast<char>(header.size()), 0} + header + "x";
    EXPECT_FALSE(sift::parse_npy(file)) << prefix;
  }
}

// Size claims are checked against the data before anything is allocated.
TEST(Npy, RefusesShapesLargerThanTheData) {
  for (const char* shape : {"(1099511627776,)", "(4611686018427387903,)", "(3037000499, 3037000499)"}) {
    EXPECT_FALSE(sift::parse_npy(npy_file(1, simple_header("<f8", shape), std::string(64, '\0')))) << shape;
  }
}

// Two deliberate refusals of data NumPy itself would load.
TEST(Npy, RefusesCodePointsBeyondUnicodeAndHugeZeroWidthArrays) {
  // A U1 element is one 4-byte code point. The largest Unicode code point is accepted, and the
  // next value above it is refused in either byte order.
  EXPECT_TRUE(sift::parse_npy(npy_file(1, simple_header("<U1", "()"), std::string("\xff\xff\x10\x00", 4))));
  EXPECT_FALSE(sift::parse_npy(npy_file(1, simple_header("<U1", "()"), std::string("\x00\x00\x11\x00", 4))));
  EXPECT_FALSE(sift::parse_npy(npy_file(1, simple_header(">U1", "()"), std::string("\x00\x11\x00\x00", 4))));

  // U0 elements take no bytes. 4096 of them decode to empty strings with no data at all, and 4097
  // are refused.
  const auto few = sift::parse_npy(npy_file(1, simple_header("U0", "(4096,)"), ""));
  ASSERT_TRUE(few);
  EXPECT_EQ(few->strings, std::vector<std::u32string>(4096));
  EXPECT_FALSE(sift::parse_npy(npy_file(1, simple_header("U0", "(4097,)"), "")));
}

// NumPy reads character names (\N{...}) in header strings but never writes one; we refuse
// the header rather than carry a database of names, even where a later key replaces the value.
TEST(Npy, RefusesCharacterNames) {
  for (const std::string& header :
       {simple_header("\\N{LESS-THAN SIGN}i1", "(2,)"),
        std::string("{'descr': '\\N{SPACE}', 'descr': '<i1', 'fortran_order': False, 'shape': (2,)}")}) {
    EXPECT_FALSE(sift::parse_npy(npy_file(1, header, header_data()))) << header;
  }
}

TEST(NpzArchive, RefusesWhatIsNotAnArchive) {
  // Empty bytes, bare signatures and a file that is not a zip are all refused. open also refuses a
  // missing path and a directory.
  for (const std::string& bytes : {std::string(), std::string("PK"), std::string("PK\x03\x04", 4),
                                   std::string("PK\x05\x06", 4), fixtures::read_file("not_zip.npz")}) {
    EXPECT_FALSE(sift::NpzArchive::from_bytes(bytes)) << bytes.size();
  }
  EXPECT_FALSE(sift::NpzArchive::open(fixtures::path("no_such_file.npz")));
  EXPECT_FALSE(sift::NpzArchive::open(FIXTURE_DIR));
}

TEST(NpzArchive, ReadsFromMemoryAsFromAFile) {
  auto archive = sift::NpzArchive::from_bytes(fixtures::read_file("versions.npz"));
  ASSERT_TRUE(archive);
  // The archive is moved before reading, so a moved-to archive must still read its members.
  sift::NpzArchive moved = std::move(*archive);
  const auto array = moved.read("v2");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->i64, (std::vector<std::int64_t>{0, 1, 2, 3}));
}

}  // namespace
