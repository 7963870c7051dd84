// md5, sha1, sha2 and hmac as builtins: inputs (text, byte arrays, streams),
// the named options "type" and "variant", the output forms and the
// failures. Expected digests are the published test vectors (RFC 1321,
// FIPS 180, RFC 2202, RFC 4231).
#include "engine/text/digest_builtins.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/machine/builtins.h"
#include "engine/status/status.h"
#include "engine/streams/streams.h"
#include "engine/machine_tables/value.h"
#include "engine/text_kernels/unicode.h"
#include "tests/engine/core/encoding_fixture.h"

namespace kx {
namespace {

using testing::EncodingTest;

// Shared by the text, byte array and descriptor tests, so the different input paths are held to
// the same digest.
constexpr char kMd5Abc[] = "900150983cd24fb0d6963f7d28e17f72";
constexpr char kMd5Empty[] = "d41d8cd98f00b204e9800998ecf8427e";

class DigestBuiltinsTest : public EncodingTest {
 protected:
  // Calls a digest builtin on a text with optional named options given as
  // (name, value) pairs of text; returns its status.
  Status Digest(BuiltinHandler handler, const std::string& text,
                std::vector<std::pair<const char*, std::string>> options = {}) {
    // The stack order is the text, then each key directly followed by its value. The argument
    // count is therefore one plus two per option: 3 for a single "type".
    PushText(text);
    for (const auto& [name, value] : options) {
      PushNamedKey(name);
      PushText(value);
    }
    return Call(handler, 1 + 2 * static_cast<int>(options.size()));
  }

  // Key and message are pushed as bytes, not text, so the context's character encoder plays no
  // part in the result.
  Status Hmac(const std::string& name, const std::string& key, const std::string& message) {
    PushText(name);
    PushBytes(key);
    PushBytes(message);
    return Call(&hmac, 3);
  }
};

TEST_F(DigestBuiltinsTest, HexDigestsOfText) {
  struct Case {
    BuiltinHandler handler;
    std::string text;
    const char* digest;
  };
  const Case cases[] = {
      {&md5, "", kMd5Empty},
      {&md5, "abc", kMd5Abc},
      {&md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {&sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {&sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {&sha2, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Digest(c.handler, c.text), kOk) << c.text;
    EXPECT_EQ(TopText(), c.digest);
    // The text is a single row of two digits per digest byte: 32 for md5, 40 for sha1, and 64 for
    // sha2, whose default is the 256-bit variant.
    EXPECT_EQ(TopDims(), (std::vector<int32_t>{1, static_cast<int32_t>(std::strlen(c.digest))}));
    // Removes the result so that the next case starts from the same stack.
    PopValues(ctx, 1);
  }
}

TEST_F(DigestBuiltinsTest, Sha2Variants) {
  struct Case {
    double variant;
    const char* digest;
  };
  const Case cases[] = {
      {224, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {384,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
       "8086072ba1e7cc2358baeca134c825a7"},
      {512,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const Case& c : cases) {
    PushText("abc");
    PushNamedKey("variant");
    PushDouble(c.variant);
    ASSERT_EQ(Call(&sha2, 3), kOk) << c.variant;
    EXPECT_EQ(TopText(), c.digest);
    PopValues(ctx, 1);
  }
  // An unknown size, zero and a fraction must all fail, and only the failure itself is checked
  // here. The exact status is pinned for 100 alone, below the loop.
  for (double bad : {100.0, 0.0, 256.5}) {
    PushText("abc");
    PushNamedKey("variant");
    PushDouble(bad);
    EXPECT_NE(Call(&sha2, 3), kOk) << bad;
    PopValues(ctx, 3);
  }
  PushText("abc");
  PushNamedKey("variant");
  PushDouble(100);
  EXPECT_EQ(Call(&sha2, 3), kErrUnknownOpt);
}

// Option values match in any case but only as a whole: "hexadecimal" begins with an accepted name
// and is refused all the same.
TEST_F(DigestBuiltinsTest, OutputTypesIgnoreCase) {
  ASSERT_EQ(Digest(&md5, "abc", {{"type", "UINT8"}}), kOk);
  // The raw form holds the digest bytes themselves, 16 for md5, where the hex text has 32
  // characters.
  EXPECT_EQ(TopIntegers(1),
            (std::vector<uint64_t>{0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0xd6, 0x96, 0x3f,
                                   0x7d, 0x28, 0xe1, 0x7f, 0x72}));
  EXPECT_EQ(TopDims(), (std::vector<int32_t>{1, 16}));
  PopValues(ctx, 1);
  ASSERT_EQ(Digest(&md5, "abc", {{"type", "base64"}}), kOk);
  // Sixteen bytes are five groups of three and one left over, hence 24 characters ending in two
  // padding signs. The 32 bytes of sha2 leave two over and end in one.
  EXPECT_EQ(TopText(), "kAFQmDzST7DWlj99KOF/cg==");
  PopValues(ctx, 1);
  ASSERT_EQ(Digest(&md5, "abc", {{"type", "Hex"}}), kOk);
  EXPECT_EQ(TopText(), kMd5Abc);
  PopValues(ctx, 1);
  ASSERT_EQ(Digest(&sha2, "abc", {{"type", "base64"}}), kOk);
  EXPECT_EQ(TopText(), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  PopValues(ctx, 1);

  EXPECT_EQ(Digest(&md5, "abc", {{"type", "bin"}}), kErrUnknownOpt);
  PopValues(ctx, 3);
  EXPECT_EQ(Digest(&md5, "abc", {{"type", "hexadecimal"}}), kErrUnknownOpt);
  PopValues(ctx, 3);
}

TEST_F(DigestBuiltinsTest, TextAndByteArraysOfTheSameCodesAgree) {
  // Holds codes above 127 and a control code, so any re-encoding of the text before hashing would
  // change the digest and break the match with the byte array.
  const std::string text = "caf\xE9 \x01\xFF";
  ASSERT_EQ(Digest(&sha1, text), kOk);
  const std::string fromText = TopText();
  PopValues(ctx, 1);
  PushBytes(text);
  ASSERT_EQ(Call(&sha1, 1), kOk);
  EXPECT_EQ(TopText(), fromText);
  PopValues(ctx, 1);
  // Signed 8-bit integers hash by their byte pattern, just like unsigned ones.
  PushIntegers<int8_t>({'a', 'b', 'c'}, false);
  ASSERT_EQ(Call(&md5, 1), kOk);
  EXPECT_EQ(TopText(), kMd5Abc);
  PopValues(ctx, 1);
  // Logicals hash as one byte each, 1 and 0, not as text or as doubles.
  PushLogicals({1, 0});
  ASSERT_EQ(Call(&md5, 1), kOk);
  const std::string fromLogicals = TopText();
  PopValues(ctx, 1);
  PushBytes(std::vector<uint8_t>{1, 0});
  ASSERT_EQ(Call(&md5, 1), kOk);
  EXPECT_EQ(TopText(), fromLogicals);
}

TEST_F(DigestBuiltinsTest, TextWhoseUnitsDoNotFitABytesIsRefused) {
  // U+0141 and "A" have the same low byte: they must not share a digest.
  PushUnits(u"\u0141");
  EXPECT_EQ(Call(&md5, 1), kErrOutOfRangeArg);
  PopValues(ctx, 1);
  // One unit that does not fit is enough to refuse the whole text, even after one that does.
  PushUnits(u"x\u20AC");
  EXPECT_EQ(Call(&sha2, 1), kErrOutOfRangeArg);
  PopValues(ctx, 1);
  // The value 0x41 would fit a byte, so it is the class that is refused and not the value; the
  // status differs from the range error above.
  PushIntegers<uint16_t>({0x41}, true);  // wider integers are refused too
  EXPECT_EQ(Call(&md5, 1), kErrWrongArgType);
}

// Covers an option name the builtin does not know, a second plain argument, no argument at all,
// and a number where the value of "type" must be text. Each has its own status.
TEST_F(DigestBuiltinsTest, ArgumentFailures) {
  PushText("abc");
  PushNamedKey("fd");
  PushDouble(1);
  EXPECT_EQ(Call(&md5, 3), kErrUnknownNamedArg);
  PopValues(ctx, 3);
  PushText("a");
  PushText("b");
  EXPECT_EQ(Call(&md5, 2), kErrTooManyArgin);
  PopValues(ctx, 2);
  EXPECT_EQ(Call(&md5, 0), kErrTooFewArgin);
  PushText("abc");
  PushNamedKey("type");
  PushDouble(2);
  EXPECT_EQ(Call(&md5, 3), kErrWrongType);
}

// --- descriptors ------------------------------------------------------------------

// A "+read" hook for one descriptor that hands out its text a few bytes at
// a time, then answers `atEnd`.
struct StreamSource {
  FileDescriptor fd = 1024;
  std::string text;
  size_t next = 0;
  // Upper limit for one delivery, whatever the capacity, which forces the digest to be built up
  // over several reads.
  int32_t chunk = 3;
  Status atEnd = kErrEof;
  // Counts the IocBeforeRawRead requests, so a test can tell that the reader announced itself.
  int rawReadHints = 0;
};

Status SourceRead(InterpreterContext*, FileDescriptor fd, char* buffer, int32_t capacity,
                  int32_t* delivered, void* userData) {
  auto* s = static_cast<StreamSource*>(userData);
  if (fd != s->fd) return kCtlHookNotMine;
  *delivered = 0;
  if (s->next >= s->text.size()) return s->atEnd;
  int32_t n = 0;
  while (n < capacity && n < s->chunk && s->next < s->text.size()) buffer[n++] = s->text[s->next++];
  *delivered = n;
  return kOk;
}

Status SourceControl(InterpreterContext*, FileDescriptor fd, int32_t request, int32_t*, void* ud) {
  auto* s = static_cast<StreamSource*>(ud);
  if (fd != s->fd) return kCtlHookNotMine;
  // Other requests are accepted without being counted.
  if (request == IocBeforeRawRead) ++s->rawReadHints;
  return kOk;
}

// A break check that reports a break each time it is asked.
bool AlwaysBreak(void*) { return true; }

class DigestStreamTest : public DigestBuiltinsTest {
 protected:
  StreamSource source;
  std::vector<BuiltinRecord> records;
  void SetUp() override {
    // The base class goes first, since the installation below needs the context.
    DigestBuiltinsTest::SetUp();
    // The records point at the source member, so tests can change its text, position and answers
    // after installation. The last, empty record ends the list.
    records = {MakeReadHookRecord(&SourceRead, &source, false),
               MakeControlHookRecord(&SourceControl, &source), BuiltinRecord{}};
    ASSERT_EQ(InstallBuiltinLibrary(ctx, records.data()), kOk);
  }
};

TEST_F(DigestStreamTest, HashesTheRemainingContentOfADescriptor) {
  source.text = "xxabc";
  source.next = 2;  // positioned after "xx"
  PushDouble(1024);
  ASSERT_EQ(Call(&md5, 1), kOk);
  EXPECT_EQ(TopText(), kMd5Abc);
  // The reader announces raw reading once for the whole digest, although the text takes several
  // calls to the read hook.
  EXPECT_EQ(source.rawReadHints, 1);
  PopValues(ctx, 1);
  // At its end: the digest of the empty message.
  PushDouble(1024);
  ASSERT_EQ(Call(&md5, 1), kOk);
  EXPECT_EQ(TopText(), kMd5Empty);
  PopValues(ctx, 1);
  // A long text in small chunks crosses many blocks.
  source.text = std::string(1000, 'a');
  source.next = 0;
  // Chunks of 37 bytes do not line up with the 128-byte blocks of SHA-512, so most blocks are
  // pieced together from several reads. The digest must equal that of the same text given in one
  // piece.
  source.chunk = 37;
  PushDouble(1024);
  PushNamedKey("variant");
  PushDouble(512);
  ASSERT_EQ(Call(&sha2, 3), kOk);
  const std::string fromStream = TopText();
  PopValues(ctx, 1);
  PushText(std::string(1000, 'a'));
  PushNamedKey("variant");
  PushDouble(512);
  ASSERT_EQ(Call(&sha2, 3), kOk);
  EXPECT_EQ(TopText(), fromStream);
}

TEST_F(DigestStreamTest, ReadFailuresAndBreaks) {
  source.text = "abc";
  // The error comes only after "abc" has been delivered. A partly read stream must give that
  // error, not the digest of what arrived so far.
  source.atEnd = kErrIoErr;
  PushDouble(1024);
  EXPECT_EQ(Call(&md5, 1), kErrIoErr);

  // A stream without data now cannot be waited for inside a digest.
  source.next = 0;
  source.atEnd = kOk;
  // Taken before the descriptor is pushed, so equal depth afterwards means that the argument has
  // been consumed as well, although the call failed.
  const int depth = Depth();
  PushDouble(1024);
  EXPECT_EQ(Call(&md5, 1), kErrIoErr);
  EXPECT_EQ(Depth(), depth);  // the read buffer is gone again
  source.next = 0;
  // A hook that asks for a later retry ends in the same status as one that delivers nothing
  // without an error.
  source.atEnd = kCtlRetryLater;
  PushDouble(1024);
  EXPECT_EQ(Call(&md5, 1), kErrIoErr);

  source.next = 0;
  source.atEnd = kErrEof;
  // The source is rewound and set to end normally, so the halt can come only from the break check.
  ctx->breakCheck = &AlwaysBreak;
  PushDouble(1024);
  EXPECT_EQ(Call(&md5, 1), kCtlHalted);
  // Reset at once, because otherwise the calls below could halt before reaching the status they
  // check.
  ctx->breakCheck = nullptr;

  PushDouble(77);  // nobody's descriptor
  EXPECT_EQ(Call(&md5, 1), kErrBadFileID);
  // A fractional number is rejected for not being an integer, before any question of who owns the
  // descriptor.
  PushDouble(1024.5);
  EXPECT_EQ(Call(&md5, 1), kErrNonIntArg);
}

// --- hmac ---------------------------------------------------------------------------

TEST_F(DigestBuiltinsTest, HmacPublishedVectors) {
  const std::string jefe = "what do ya want for nothing?";
  struct Case {
    const char* name;
    std::string key, message;
    const char* mac;
  };
  // The names vary in case to show that matching ignores it. The sha512 row has a key of 131
  // bytes, longer than the 128-byte block, so it also takes the path where the key is hashed
  // first.
  const Case cases[] = {
      {"md5", "Jefe", jefe, "750c783e6ab0b503eaa86e310a5db738"},
      {"MD5", std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"SHA1", "Jefe", jefe, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {"sha224", "Jefe", jefe, "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
      {"sha256", std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Sha384", "Jefe", jefe,
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e"
       "8e2240ca5e69e2c78b3239ecfab21649"},
      {"sha512", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
       "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Hmac(c.name, c.key, c.message), kOk) << c.name;
    EXPECT_EQ(TopText(), c.mac) << c.name;
    PopValues(ctx, 1);
  }
  // Key and message as text give the same as their bytes.
  PushText("sha1");
  PushText("Jefe");
  PushText(jefe);
  ASSERT_EQ(Call(&hmac, 3), kOk);
  EXPECT_EQ(TopText(), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

TEST_F(DigestBuiltinsTest, HmacKeyLongerThanTheBlockActsAsItsDigest) {
  // At 100 bytes the key exceeds the 64-byte block of SHA-256, so the standard replaces it with
  // its digest.
  const std::string key(100, 'k');
  ASSERT_EQ(Hmac("sha256", key, "message"), kOk);
  const std::string withLongKey = TopText();
  PopValues(ctx, 1);
  // The hmac arguments are built in place: the name goes first, then sha2 replaces the key and its
  // option with the digest row, which becomes the second argument. The message pushed afterwards
  // is the third.
  PushText("sha256");
  PushBytes(key);
  PushNamedKey("type");
  PushText("uint8");
  ASSERT_EQ(Call(&sha2, 3), kOk);  // the key's digest as a uint8 row
  PushBytes(std::string("message"));
  ASSERT_EQ(Call(&hmac, 3), kOk);
  EXPECT_EQ(TopText(), withLongKey);
}

TEST_F(DigestBuiltinsTest, HmacOutputTypesAndFailures) {
  PushText("sha256");
  PushText("Jefe");
  PushText("what do ya want for nothing?");
  PushNamedKey("type");
  PushText("BASE64");
  ASSERT_EQ(Call(&hmac, 5), kOk);
  EXPECT_EQ(TopText(), "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM=");
  PopValues(ctx, 1);

  // Names must match exactly: neither a hyphen nor a doubled valid name is accepted.
  EXPECT_EQ(Hmac("sha-1", "k", "m"), kErrUnknownOpt);
  PopValues(ctx, 3);
  EXPECT_EQ(Hmac("sha256sha256", "k", "m"), kErrUnknownOpt);
  PopValues(ctx, 3);
  PushText("md5");
  // A double is not taken as a key, nor is an int32 row as a message; both need text or bytes.
  PushDouble(1);
  PushText("m");
  EXPECT_EQ(Call(&hmac, 3), kErrWrongType);
  PopValues(ctx, 3);
  PushText("md5");
  PushText("k");
  PushIntegers<int32_t>({1}, false);
  EXPECT_EQ(Call(&hmac, 3), kErrWrongType);
  PopValues(ctx, 3);
  PushText("md5");
  PushText("k");
  EXPECT_EQ(Call(&hmac, 2), kErrTooFewArgin);
}

TEST_F(DigestBuiltinsTest, HmacTextGoesThroughTheHostEncoding) {
  // Without an encoder, units above 255 have no byte.
  PushText("md5");
  // The third unit fits a byte and the fourth does not, so without an encoder the fourth is what
  // makes the key unusable.
  PushUnits(u"cl\u00E9\u20AC");
  PushText("m");
  EXPECT_EQ(Call(&hmac, 3), kErrOutOfRangeArg);
  PopValues(ctx, 3);
  // With the UTF-8 encoder the key is its UTF-8 bytes.
  ctx->charEncoder = &Utf8CharEncoder;
  PushText("md5");
  PushUnits(u"cl\u00E9\u20AC");
  PushText("m");
  ASSERT_EQ(Call(&hmac, 3), kOk);
  const std::string fromText = TopText();
  PopValues(ctx, 1);
  // The same key spelled out in UTF-8: two plain letters, then two bytes and three bytes for the
  // other characters. Pushed as bytes, it bypasses the encoder and gives an independent expected
  // value.
  ASSERT_EQ(Hmac("md5", "cl\xC3\xA9\xE2\x82\xAC", "m"), kOk);
  EXPECT_EQ(TopText(), fromText);
}

TEST_F(DigestBuiltinsTest, HmacLeavesNoCopyOfTheKeyInTheDataStack) {
  // With an encoder set, the text key has to be turned into bytes, and that is when a second copy
  // of it could be left behind.
  ctx->charEncoder = &Utf8CharEncoder;
  const std::string secret = "SECRET-KEY-SECRET-KEY";
  // Taken before the arguments are pushed, so the range scanned later includes the cells that held
  // the key itself.
  const double* start = DataTopPtr(ctx);
  PushText("sha256");
  PushText(secret);
  PushBytes(std::string("message"));
  // Adds 64 doubles, or 512 bytes, above the arguments, where working copies made during the call
  // would lie.
  const double* end = DataTopPtr(ctx) + 64;  // the arguments and the room above them
  ASSERT_EQ(Call(&hmac, 3), kOk);
  // Reads the stack cells as raw bytes after the call, including those no longer in use. Searching
  // for just the first word of the key also finds a copy that was only partly overwritten.
  const std::string cells(reinterpret_cast<const char*>(start),
                          static_cast<size_t>(end - start) * sizeof(double));
  EXPECT_EQ(cells.find("SECRET"), std::string::npos);
  // Nor in its 16-bit form.
  EXPECT_EQ(cells.find(std::string("S\0E\0C\0R\0E\0T", 11)), std::string::npos);
}

TEST_F(DigestBuiltinsTest, ConvertDigestOutputFromHexText) {
  // Digits of either case are accepted, and each pair makes one byte.
  PushText("0aFf");
  ASSERT_EQ(ConvertDigestOutput(ctx, kDigestOutputUInt8), kOk);
  EXPECT_EQ(TopIntegers(1), (std::vector<uint64_t>{0x0a, 0xff}));
  PopValues(ctx, 1);
  // The three bytes written here in hex fill one base64 group exactly, so the result needs no
  // padding.
  PushText("4d616e");
  ASSERT_EQ(ConvertDigestOutput(ctx, kDigestOutputBase64), kOk);
  EXPECT_EQ(TopText(), "TWFu");
  PopValues(ctx, 1);
  // Three digits cannot be paired into bytes. The "zz" below has an even length but no hex digits,
  // and it must still be on the stack, unchanged, after the failure.
  PushText("abc");
  EXPECT_EQ(ConvertDigestOutput(ctx, kDigestOutputUInt8), kErrBadArg);
  PopValues(ctx, 1);
  PushText("zz");
  EXPECT_EQ(ConvertDigestOutput(ctx, kDigestOutputUInt8), kErrBadArg);
  EXPECT_EQ(TopText(), "zz");
}

}  // namespace
}  // namespace kx
