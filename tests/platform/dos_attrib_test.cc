// The value of user.DOSATTRIB: what each of its forms gives, and what is written.
#include "platform/dos_attrib.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

using std::string_literals::operator""s;

// "0x21", NUL, version 3, the tag 3 at 8, valid flags 1 and the attribute word at 12 and 16.
const std::string kVersion3 =
    "0x21\0\0"s
    "\x03\x00"s
    "\x03\x00\x00\x00"s
    "\x01\x00\x00\x00"s
    "\x21\x00\x00\x00"s +
    std::string(36, '\0');

TEST(DosAttribTest, EachFormGivesItsAttributes) {
  struct Case {
    const char* what;
    std::string value;
    std::optional<std::uint32_t> attributes;
  } cases[] = {
      {"the old hex string alone", "0x22", 0x22},
      {"the hex string with its NUL", "0x6\0"s, 0x06},
      {"a version 3 record", kVersion3, 0x21},
      {"the record wins over the string",
       "0x20\0\0"s
       "\x04\x00"s
       "\x04\x00\x00\x00"s
       "\x01\x00\x00\x00"s
       "\x03\x00\x00\x00"s +
           std::string(16, '\0'),
       0x03},
      {"a record whose attribute word is not valid: the string",
       "0x20\0\0"s
       "\x05\x00"s
       "\x05\x00\x00\x00"s
       "\x10\x00\x00\x00"s
       "\x03\x00\x00\x00"s +
           std::string(16, '\0'),
       0x20},
      {"an empty string and a version 4 record",
       "\0\0"s
       "\x04\x00"s
       "\x04\x00\x00\x00"s
       "\x01\x00\x00\x00"s
       "\x27\x00\x00\x00"s +
           std::string(16, '\0'),
       0x27},
      {"nothing readable", "garbage", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeDosAttrib(c.value), c.attributes) << c.what;
}

TEST(DosAttribTest, WritesVersion3AndKeepsAnExistingRecord) {
  EXPECT_EQ(EncodeDosAttrib(0x21), kVersion3);
  EXPECT_EQ(DecodeDosAttrib(EncodeDosAttrib(0x01)), 0x01u);  // a three-byte string
  // A file server's version 5 record keeps its creation time; only the attribute changes.
  const std::string created = "\x11\x22\x33\x44\x55\x66\x77\x08"s;
  const std::string old =
      "\0\0"s
      "\x05\x00"s
      "\x05\x00\x00\x00"s
      "\x10\x00\x00\x00"s
      "\x20\x00\x00\x00"s +
      std::string(8, '\0') + created;
  const std::string value = EncodeDosAttrib(0x23, old);
  EXPECT_EQ(DecodeDosAttrib(value), 0x23u);
  EXPECT_EQ(value.substr(0, 5), "0x23\0"s);
  EXPECT_EQ(value.substr(value.size() - 8), created);
  EXPECT_EQ(value.substr(value.size() - 24, 4), "\x11\x00\x00\x00"s);  // the valid flags
}

}  // namespace
}  // namespace corvane
