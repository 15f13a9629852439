// amberlocker-vault as a user runs it: the real executable on real files, its passwords on
// standard input. Every run's output is scanned for the passwords it was given and for the private
// keys and seeds of the vaults it saw.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/vault_tool/tool_fixture.h"
#include "tests/app/vault_tool/tool_run.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"
#include "vault/plaintext.h"
#include "vault/sealing.h"
#include "vault/vault_error.h"
#include "vault/vault_file.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::bytes;
using testing::lines;
using testing::read_file;
using testing::ToolRun;
using testing::write_file;

// The fixture folder comes in as a compile definition. Each vault read from it has its password
// written in the tests, and the record files beside it supply the secrets for remember().
const fs::path kFixtures = AMBER_VAULT_FIXTURES;
// Serves as the user of a run and, in the ownership test, as both owner and group of the vault.
constexpr unsigned kNobody = 65534;
// Names vault.dat, so it fits only runs on that file. A wrong password, damaged content and a
// record without an address must all give this one text, so a message that told them apart would
// break several tests.
const std::string kDoesNotOpen =
    "amberlocker-vault: vault.dat does not open with this password (a wrong password or damaged content)\n";
const std::string kChanged = "amberlocker-vault: the password of vault.dat is changed\n";
// The last line of check's summary, and the member of --json, for each way a vault is sealed.
using testing::kNoCheckLine;
using testing::kVerifiedLine;
std::string integrity_line(bool verified) { return verified ? kVerifiedLine : kNoCheckLine; }
// A piece of the --json object, not a whole one: it begins with the comma after the previous
// member, and the caller adds the closing brace and the line feed.
std::string integrity_member(bool verified) {
  return verified ? R"(, "integrity": "verified")" : R"(, "integrity": "none")";
}

// The UTC date and time of a moment as date(1) writes it, e.g. "2026-12-18T19:30:00Z": for a
// `created` that is not known before the test runs (the moment of a create).
std::string date_of(std::int64_t seconds) {
  // The expected text comes from a separate program, so a mistake in the tool's own calendar
  // arithmetic cannot appear on both sides of the comparison. The @ marks seconds since 1970, and
  // -u keeps the machine's time zone out of it.
  testing::ChildOptions options;
  options.argv = {"/usr/bin/date", "-u", "-d", "@" + std::to_string(seconds), "+%Y-%m-%dT%H:%M:%SZ"};
  testing::ChildProcess date(options);
  EXPECT_EQ(date.wait(), 0) << date.err();
  std::string text = date.out();
  // date ends its output with a line feed, while the callers put the text in the middle of a line.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Vault text as one line of Base64 cut into lines of `width` characters ended by `end`.
std::string wrapped(const std::string& text, std::size_t width, const std::string& end) {
  std::string out;
  // substr stops at the end of the text, so the last piece may be shorter, and it gets `end` too:
  // 10 characters at width 4 give pieces of 4, 4 and 2, each followed by `end`. `width` must be
  // above zero, or the loop would not advance.
  for (std::size_t i = 0; i < text.size(); i += width) out += text.substr(i, width) + end;
  return out;
}

// Line breaks and spaces are outside the alphabet, so text that is wrapped or ends in a line feed
// answers false, as does empty text. Only the characters are looked at; the caller compares the
// length itself.
bool is_base64_line(const std::string& text) {
  return !text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
                              std::string::npos;
}

// Adds ways to write and open a vault through the sealing functions directly, without the tool. A
// test can thus prepare records that no create would make, and can judge what passwd wrote without
// relying on the tool's own check.
class VaultToolTest : public testing::VaultToolFixture {
 protected:
  // Replaces whatever vault.dat held. The record is remembered before any run can see the vault,
  // so every later run() in the test also looks for its private key and seed in the output.
  void seal(const ordered_json& record, const std::string& password) {
    remember(record);
    write_file(vault, encrypt_data(record, password));
  }

  // Throws when the content does not open, which fails a test that calls it directly; where
  // failing is an expected answer, opens() is the one to use.
  static ordered_json open(const fs::path& path, const std::string& password) {
    return decrypt_data(bytes(read_file(path)), password);
  }

  // Only VaultError counts as "does not open". Any other exception passes through and fails the
  // test, so an unrelated error is not mistaken for a refused password.
  static bool opens(const fs::path& path, const std::string& password) {
    try {
      open(path, password);
      return true;
    } catch (const VaultError&) {
      return false;
    }
  }
};

TEST_F(VaultToolTest, VersionAndHelp) {
  const ToolRun version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "amberlocker-vault 1.0.0\n");
  EXPECT_EQ(version.err, "");
  // Help must be answered both without a command and after one, in its long and short forms, with
  // no password supplied.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"check", "--help"}, {"passwd", "-h"}}) {
    const ToolRun help = run(args);
    EXPECT_EQ(help.status, 0);
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // "starts with this text". The other tests use the same form for prefixes.
    EXPECT_EQ(help.out.rfind("Usage: amberlocker-vault check [--password-stdin] [--json] [FILE]\n", 0), 0u);
    EXPECT_NE(help.out.find("amberlocker-vault passwd [--password-stdin] [FILE]"), std::string::npos);
    EXPECT_EQ(help.err, "");
  }
  // Neither option may leave a vault or a working file behind.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(VaultToolTest, CommandLinesOutsideTheGrammarExit2) {
  create_with_window("usage vault password");
  const std::string before = read_file(vault);
  // Covers no command, an unknown command, an option in place of the command, unknown options, a
  // second file name, an empty file name, and an option that belongs only to check.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"open"},
      {"--password-stdin"},
      {"check", "--bogus"},
      {"check", "--password", "usage vault password"},
      {"check", "vault.dat", "other.dat"},
      {"check", ""},
      {"passwd", "--json"},
  };
  for (const auto& args : cases) {
    // The leading colons are needed: inside this namespace plain `testing` is
    // amberlocker::testing, not GoogleTest.
    const std::string shown = ::testing::PrintToString(args);
    // The input would satisfy a complete passwd, so a command line wrongly accepted could really
    // change the vault and the comparison after the loop would show it. As run() looks for these
    // lines in the output, the case with the password on the command line also proves that the
    // error message does not repeat it.
    const ToolRun result = run(args, lines({"usage vault password", "new usage password", "new usage password"}));
    EXPECT_EQ(result.status, 2) << shown;
    EXPECT_EQ(result.out, "") << shown;
    EXPECT_EQ(result.err.rfind("amberlocker-vault: ", 0), 0u) << shown;
    EXPECT_NE(result.err.find("Usage: amberlocker-vault check"), std::string::npos) << shown;
  }
  EXPECT_EQ(read_file(vault), before);
  EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"vault.dat"});
}

TEST_F(VaultToolTest, CheckOpensEveryFormTheWindowOpens) {
  // One vault content with the password that opens it and the values check must print for it.
  struct Form {
    std::string name;
    std::string content;
    std::string password;
    std::string address;
    std::int64_t created;
    std::string date;       // of `created`, in UTC
    bool verified = false;  // sealed with integrity (only the window's own vault here)
  };
  std::vector<Form> forms;
  const ordered_json made = create_with_window("window-made password");
  const auto made_at = made["created"].get<std::int64_t>();
  // The only form whose address and creation moment are new in each run, so its expected values
  // come from the returned record; the fixtures have theirs written out.
  forms.push_back({"made by the window's create", read_file(vault), "window-made password",
                   made["keys"]["address"].get<std::string>(), made_at, date_of(made_at), true});
  const std::string shaped = read_file(kFixtures / "create_shaped.vault");
  forms.push_back({"made by openssl", shaped, "correct horse battery staple",
                   "0x3f5ce5fbfe3e9af3971dd833d26ba9b5c936f0be", 1765432100, "2025-12-11T05:48:20Z"});
  // The same vault as the previous entry in another wrapping, so password, address and date must
  // come out the same.
  forms.push_back({"Base64 in CRLF lines behind a byte-order mark", "\xEF\xBB\xBF" + wrapped(shaped, 64, "\r\n"),
                   "correct horse battery staple", "0x3f5ce5fbfe3e9af3971dd833d26ba9b5c936f0be", 1765432100,
                   "2025-12-11T05:48:20Z"});
  forms.push_back({"a UTF-16 plaintext", read_file(kFixtures / "utf16le.vault"), "utf-16 fixture password",
                   "0x00000000000000000000000000000000000000aa", 1797622200, "2026-12-18T19:30:00Z"});
  forms.push_back({"a non-ASCII password, members beyond the usual three", read_file(kFixtures / "unusual.vault"),
                   "p\xc3\xa4ssw\xc3\xb6rd \xe2\x9c\x93 \xf0\x9f\x94\x90", "0x0000000000000000000000000000000000000001",
                   0, "1970-01-01T00:00:00Z"});
  // run() knows only the secrets it was told of. These vaults were not made here, so their private
  // keys and seeds are taken from the plain records that belong to them.
  for (const char* record : {"create_shaped_record.json", "utf16le_record.json", "unusual_record.json"}) {
    remember(parse_plaintext(bytes(read_file(kFixtures / record))));
  }

  for (const auto& form : forms) {
    write_file(vault, form.content);
    const ToolRun text = run({"check", "--password-stdin"}, lines({form.password}));
    EXPECT_EQ(text.status, 0) << form.name;
    // The whole output is compared, not searched, so one extra line or a changed order fails.
    EXPECT_EQ(text.out, "address: " + form.address + "\ncreated: " + form.date + " (" + std::to_string(form.created) +
                            ")\n" + integrity_line(form.verified))
        << form.name;
    EXPECT_EQ(text.err, "") << form.name;
    // Here the file is named and stands between two options, while the run above leaves it out:
    // both must reach the same vault.
    const ToolRun json = run({"check", "--json", "vault.dat", "--password-stdin"}, lines({form.password}));
    EXPECT_EQ(json.status, 0) << form.name;
    EXPECT_EQ(json.out, "{\"address\": \"" + form.address + "\", \"created\": " + std::to_string(form.created) +
                            integrity_member(form.verified) + "}\n")
        << form.name;
    EXPECT_EQ(json.err, "") << form.name;
    EXPECT_EQ(read_file(vault), form.content) << form.name << ": check changed the file";
  }
}

TEST_F(VaultToolTest, CheckOpensOnlyWithTheExactPassword) {
  const ordered_json made = create_with_window("exact password 1");
  // Only the address line is fixed in advance; the creation moment and the integrity line follow
  // it and are not compared in this test.
  const std::string expected = "address: " + made["keys"]["address"].get<std::string>() + "\n";
  struct Case {
    const char* name;
    std::string input;
    int status;
  };
  // Status 1 means that a password was read and did not open the vault; status 2 means that no
  // password was read. An input of one line feed is therefore the empty password and gives 1,
  // while an input of no bytes gives 2.
  const Case cases[] = {
      {"the password", "exact password 1\n", 0},
      {"its last line without a line feed", "exact password 1", 0},
      {"only the first line counts", "exact password 1\nsecond line here\n", 0},
      {"another password", "other password 2\n", 1},
      {"the empty password", "\n", 1},
      {"a carriage return stays part of the line", "exact password 1\r\n", 1},
      {"a space before it", " exact password 1\n", 1},
      {"a byte that is no UTF-8", "exact password 1\xff\n", 1},
      {"no line at all", "", 2},
  };
  for (const auto& c : cases) {
    // The input is passed as written and not built with lines(), because line ends and missing
    // line ends are what the cases differ in.
    const ToolRun result = run({"check", "--password-stdin"}, c.input);
    EXPECT_EQ(result.status, c.status) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(result.out.substr(0, expected.size()), expected) << c.name;
      EXPECT_EQ(result.err, "") << c.name;
    } else {
      EXPECT_EQ(result.out, "") << c.name;
    }
    if (c.status == 1) {
      EXPECT_EQ(result.err, kDoesNotOpen) << c.name;
    } else if (c.status == 2) {
      EXPECT_EQ(result.err, "amberlocker-vault: standard input ended before the password\n");
    }
  }

  // A vault sealed under the empty password opens with an empty line and with nothing else.
  fs::remove(vault);
  create_with_window("");
  // The empty line is also handed to the secret scan, which passes over anything shorter than six
  // characters; an empty text would otherwise be "found" in every output.
  EXPECT_EQ(run({"check", "--password-stdin"}, "\n").status, 0);
  EXPECT_EQ(run({"check", "--password-stdin"}, "exact password 1\n").status, 1);
}

TEST_F(VaultToolTest, CheckShowsCreatedOnlyWhenItIsAWholeNumber) {
  const std::string address = "0x1111111111111111111111111111111111111111";
  struct Case {
    const char* created;  // the member's JSON text; nullptr: no such member
    std::string line;
    std::string json;
  };
  // The accepted range ends with the last second of the year 9999: 253402300799 has a date, and
  // one second more is unknown. The largest unsigned 64-bit number is unknown as well.
  // 1797622200.0 has a whole value but is a floating-point number in JSON, so it is refused like
  // 1.5, and the quoted number is a string.
  const Case cases[] = {
      {"1797622200", "2026-12-18T19:30:00Z (1797622200)", "1797622200"},
      {"0", "1970-01-01T00:00:00Z (0)", "0"},
      {"-1", "1969-12-31T23:59:59Z (-1)", "-1"},
      {"253402300799", "9999-12-31T23:59:59Z (253402300799)", "253402300799"},
      {"253402300800", "unknown", "null"},
      {"18446744073709551615", "unknown", "null"},
      {"1797622200.0", "unknown", "null"},
      {"1.5", "unknown", "null"},
      {"\"1797622200\"", "unknown", "null"},
      {"null", "unknown", "null"},
      {nullptr, "unknown", "null"},
  };
  for (const auto& c : cases) {
    const std::string shown = c.created ? c.created : "(none)";
    // The record is put together as text so that the spelling of the number reaches the parser:
    // 1797622200.0 must arrive as a floating-point number. With a null `created` the member is
    // left out and the object closes right after "coins", which is a different case from a member
    // holding null.
    const std::string record = R"({"keys": {"address": ")" + address + R"("}, "coins": {})" +
                               (c.created ? std::string(R"(, "created": )") + c.created : "") + "}";
    seal(ordered_json::parse(record), "created cases");
    const ToolRun text = run({"check", "--password-stdin"}, lines({"created cases"}));
    EXPECT_EQ(text.status, 0) << shown;
    EXPECT_EQ(text.out, "address: " + address + "\ncreated: " + c.line + "\nintegrity: verified\n") << shown;
    const ToolRun json = run({"check", "--password-stdin", "--json"}, lines({"created cases"}));
    // An unknown moment is the bare word null in --json, so the member is present in every case
    // and the output stays valid JSON.
    EXPECT_EQ(json.out, R"({"address": ")" + address + R"(", "created": )" + c.json + integrity_member(true) + "}\n")
        << shown;
  }
}

TEST_F(VaultToolTest, AnAddressThatCouldMoveTheTerminalIsShownEscaped) {
  // The address holds the escape sequence that clears a terminal's screen, a two-byte letter and a
  // line feed. Printed raw, the line feed alone could make one address look like two lines of
  // output.
  seal(ordered_json{{"keys", {{"address", "0x\x1b[2J\xc3\xa9\n"}}}, {"created", 5}}, "escape cases");
  const ToolRun text = run({"check", "--password-stdin"}, lines({"escape cases"}));
  EXPECT_EQ(text.status, 0);
  // The escaped line feed of the address is followed by the real one that ends the line. The
  // letter is escaped too, unlike in file names, where printable characters outside ASCII stay as
  // they are.
  EXPECT_EQ(text.out, "address: 0x\\u001b[2J\\u00e9\\n\ncreated: 1970-01-01T00:00:05Z (5)\n" + kVerifiedLine);
  const ToolRun json = run({"check", "--password-stdin", "--json"}, lines({"escape cases"}));
  EXPECT_EQ(json.out, "{\"address\": \"0x\\u001b[2J\\u00e9\\n\", \"created\": 5, \"integrity\": \"verified\"}\n");
  // Parsing the output gives back the exact bytes of the address, so the escaping loses nothing
  // for a program that reads --json.
  EXPECT_EQ(ordered_json::parse(json.out)["address"], "0x\x1b[2J\xc3\xa9\n");
}

// The notes on standard error quote the file's name as given: its control characters are escaped
// there, and the printable rest of it shows as it is.
TEST_F(VaultToolTest, AFileNameThatCouldMoveTheTerminalIsShownEscapedInTheNotes) {
  // Has an escape, a carriage return, a line feed and a delete character, then a backslash and a
  // letter outside ASCII. The last two stay single and unescaped in the notes, so the shown name
  // is for reading and cannot be turned back into the real one without doubt.
  const std::string name = "v\x1b[2J\r\n\x7f \\ \xc3\xa9.dat";
  const std::string shown = "v\\u001b[2J\\r\\n\\u007f \\ \xc3\xa9.dat";
  // The same name is tried twice, first with no such file and then with content that is no vault,
  // because the two messages are different texts that each quote it.
  const ToolRun absent = run({"check", "--password-stdin", name}, lines({"any password"}));
  EXPECT_EQ(absent.status, 3);
  EXPECT_EQ(absent.err, "amberlocker-vault: cannot open " + shown + ": No such file or directory\n");
  write_file(dir / name, "not a vault");
  const ToolRun damaged = run({"check", "--password-stdin", name}, lines({"any password"}));
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.err, "amberlocker-vault: " + shown +
                             " does not open with this password (a wrong password or damaged content)\n");
}

// The reader's exact-length parse: the create-shaped record with a NUL byte and more text after
// it (made with openssl) does not open, with check or with passwd.
TEST_F(VaultToolTest, APlaintextWithANulByteDoesNotOpen) {
  // The password used below is the right one, so only the plaintext can be the reason for the
  // refusal. A reader that stopped at the NUL byte would find a complete record before it and
  // accept the vault.
  write_file(vault, read_file(kFixtures / "nul_after_record.vault"));
  remember(parse_plaintext(bytes(read_file(kFixtures / "create_shaped_record.json"))));
  const std::string before = read_file(vault);
  const ToolRun check = run({"check", "--password-stdin"}, lines({"correct horse battery staple"}));
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err, kDoesNotOpen);
  // passwd gets a valid new password twice, so nothing but the failed opening keeps it from
  // writing. Had it accepted the record, the text after the NUL byte would be lost in the new
  // vault.
  const ToolRun passwd = run({"passwd", "--password-stdin"},
                             lines({"correct horse battery staple", "nul new password", "nul new password"}));
  EXPECT_EQ(passwd.status, 1);
  EXPECT_EQ(read_file(vault), before);
}

// A record that opens but names no address is no wallet: the window shows none for it, check
// exits 1 like a damaged vault and passwd writes nothing.
TEST_F(VaultToolTest, ARecordWithoutAnAddressCountsAsNotOpening) {
  // Each record is valid JSON and is sealed under the password given. They lack the keys, lack the
  // address, hold a number as the address, or have a string, an array or a bare text where an
  // object belongs.
  for (const char* record : {R"({"x": 1})", R"({"keys": {}})", R"({"keys": {"address": 7}})", R"({"keys": "0xabc"})",
                             R"([1, 2])", R"("text")"}) {
    seal(ordered_json::parse(record), "no address here");
    const std::string before = read_file(vault);
    const ToolRun check = run({"check", "--password-stdin"}, lines({"no address here"}));
    EXPECT_EQ(check.status, 1) << record;
    EXPECT_EQ(check.out, "") << record;
    EXPECT_EQ(check.err, kDoesNotOpen) << record;
    // The new password meets the rule and both entries match, which leaves the record as the only
    // reason to refuse.
    const ToolRun passwd =
        run({"passwd", "--password-stdin"}, lines({"no address here", "another one 123", "another one 123"}));
    EXPECT_EQ(passwd.status, 1) << record;
    EXPECT_EQ(passwd.err, kDoesNotOpen) << record;
    EXPECT_EQ(read_file(vault), before) << record;
    EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"vault.dat"}) << record;
  }
}

TEST_F(VaultToolTest, FilesThatCannotBeUsedExit3WithTheReason) {
  // The case run as another user needs a folder which that user can enter and list; only then is
  // it the mode of the file itself that denies access.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  struct Case {
    const char* name;
    std::function<void()> make;  // puts the entry at vault.dat
    std::string reason;          // in the message on standard error
    bool as_nobody = false;
  };
  // `make` runs in the loop, after the previous entry is gone. Opening a FIFO that has no writer
  // for reading normally blocks, so a tool that just opened it would hang until the time limit and
  // have no status instead of 3.
  const Case cases[] = {
      {"absent", [] {}, "No such file or directory"},
      {"a directory", [&] { fs::create_directory(vault); }, "vault.dat is not a regular file"},
      {"a FIFO with no writer", [&] { ASSERT_EQ(::mkfifo(vault.c_str(), 0600), 0); },
       "vault.dat is not a regular file"},
      {"a symbolic link to nothing", [&] { fs::create_symlink("nowhere.dat", vault); }, "No such file or directory"},
      {"larger than the reader takes",
       [&] {
         write_file(vault, "");
         // Growing an empty file gives the size without writing the content. It is one byte above
         // the limit, the smallest size that must be refused.
         fs::resize_file(vault, VAULT_FILE_MAX_BYTES + 1);
       },
       "vault.dat is larger than 1048576 bytes"},
      {"a file its user cannot read",
       [&] {
         create_with_window("unreadable one");
         fs::permissions(vault, fs::perms::owner_read | fs::perms::owner_write);
       },
       "Permission denied", true},
  };
  for (const auto& c : cases) {
    // Starting a process as another user takes root. Under root the vault made above belongs to
    // root, and mode 0600 then shuts the other user out.
    if (c.as_nobody && ::geteuid() != 0) continue;  // as root every file can be read
    // remove_all also takes away the directory of an earlier case and does not mind when nothing
    // is there.
    fs::remove_all(vault);
    c.make();
    // symlink_status looks at the entry itself. A link to nothing is thus seen as a link and not
    // as absent, and the comparison after the run would notice if it had been replaced by a file.
    const auto type = fs::symlink_status(vault).type();
    const std::optional<unsigned> user = c.as_nobody ? std::optional<unsigned>(kNobody) : std::nullopt;
    // Both commands must refuse in the same way. check needs just the first line, while the three
    // lines are a full and acceptable input for passwd.
    for (const char* command : {"check", "passwd"}) {
      const ToolRun result =
          run({command, "--password-stdin"}, lines({"any old password", "a new password 1", "a new password 1"}), user);
      EXPECT_EQ(result.status, 3) << c.name << ", " << command;
      EXPECT_EQ(result.out, "") << c.name << ", " << command;
      EXPECT_EQ(result.err.rfind("amberlocker-vault: ", 0), 0u) << c.name << ", " << command << ": " << result.err;
      EXPECT_NE(result.err.find(c.reason), std::string::npos) << c.name << ", " << command << ": " << result.err;
      EXPECT_EQ(fs::symlink_status(vault).type(), type) << c.name << ", " << command;
      // With no file to begin with, the folder must still be empty afterwards: passwd may not
      // create a vault.
      EXPECT_EQ(testing::names_in(dir.path()),
                (type == fs::file_type::not_found ? std::vector<std::string>{} : std::vector<std::string>{"vault.dat"}))
          << c.name << ", " << command;
    }
  }
}

TEST_F(VaultToolTest, CheckFailsWhenItsOutputCannotBeWritten) {
  create_with_window("output password");
  testing::ChildOptions options = testing::tool_options({}, dir.path(), lines({"output password"}));
  // The shell takes the argument after the script as $0, here the tool's path. exec puts the tool
  // in place of the shell, so the status seen is the tool's own. Writes to /dev/full fail as on a
  // full disk, while standard error is still captured.
  options.argv = {"/bin/sh", "-c", "exec \"$0\" check --password-stdin > /dev/full", testing::kVaultTool.string()};
  testing::ChildProcess child(options);
  EXPECT_EQ(child.wait(), 3);
  EXPECT_EQ(child.err(), "amberlocker-vault: cannot write to standard output: No space left on device\n");
}

TEST_F(VaultToolTest, PasswdSealsTheSameRecordUnderTheNewPassword) {
  // One vault to start from. The length is that of the new vault and depends on the JSON text
  // alone, not on how the old file was encoded or wrapped.
  struct Source {
    const char* name;
    std::function<std::string()> make;  // writes vault.dat, answers its password
    // Of the new vault: 4 * ceil((44 + n) / 3) characters for a JSON text of n bytes.
    std::size_t length;
  };
  // The formula by example: 266 bytes give (44 + 266) / 3 = 103.3, rounded up to 104 groups of
  // four characters, so 416. In the same way 238 bytes give 94 groups and 376, and 286 bytes give
  // 110 groups and 440. One byte less in the first case, 265, would give exactly 103 groups and
  // 412.
  const Source sources[] = {
      {"made by the window's create",
       [&] {
         create_with_window("window password 1");
         return std::string("window password 1");
       },
       416},  // a new record with a ten-digit `created`: 266 bytes of JSON text
      {"members beyond the usual three, readable by all",
       [&] {
         write_file(vault, read_file(kFixtures / "unusual.vault"));
         remember(parse_plaintext(bytes(read_file(kFixtures / "unusual_record.json"))));
         // Readable by all to begin with, so the mode 0600 found later cannot simply have been
         // carried over from the old file.
         fs::permissions(
             vault, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
         return std::string("p\xc3\xa4ssw\xc3\xb6rd \xe2\x9c\x93 \xf0\x9f\x94\x90");
       },
       376},  // unusual_record.json is written as the vault writes JSON: its 238 bytes again
      {"a UTF-16 plaintext in wrapped Base64 behind a byte-order mark",
       [&] {
         // Three things must be gone after passwd: the byte-order mark, the line breaks and the
         // UTF-16 encoding of the record.
         write_file(vault, "\xEF\xBB\xBF" + wrapped(read_file(kFixtures / "utf16le.vault"), 76, "\n"));
         remember(parse_plaintext(bytes(read_file(kFixtures / "utf16le_record.json"))));
         return std::string("utf-16 fixture password");
       },
       // utf16le_record.json holds 281 characters, written with the vault's separators; its one
       // character outside ASCII (U+00FC in a coin's address) becomes a six-character escape: 286.
       440},
  };
  for (const auto& source : sources) {
    fs::remove(vault);
    const std::string old_password = source.make();
    // Read before the run, since the old content is gone afterwards. The comparisons below work on
    // the opened record, so the old encoding plays no part in them.
    const ordered_json before = open(vault, old_password);
    struct stat old_st {};
    ::stat(vault.c_str(), &old_st);

    const std::string new_password = "the new password \xe2\x9c\x93";
    const ToolRun result = run({"passwd", "--password-stdin"}, lines({old_password, new_password, new_password}));
    EXPECT_EQ(result.status, 0) << source.name << ": " << result.err;
    EXPECT_EQ(result.out, "") << source.name;
    EXPECT_EQ(result.err, kChanged) << source.name;

    EXPECT_FALSE(opens(vault, old_password)) << source.name;
    const ordered_json after = open(vault, new_password);
    EXPECT_EQ(after, before) << source.name;
    // Comparing the text as well catches what equal values can hide, such as a number 1 that
    // became 1.0.
    EXPECT_EQ(after.dump(), before.dump()) << source.name << ": members or their order changed";
    // The tool itself is asked too, so the result does not rest on the sealing functions alone.
    EXPECT_EQ(run({"check", "--password-stdin"}, lines({old_password})).status, 1) << source.name;
    const ToolRun check = run({"check", "--password-stdin"}, lines({new_password}));
    EXPECT_EQ(check.status, 0) << source.name;
    EXPECT_EQ(check.out.rfind("address: " + before["keys"]["address"].get<std::string>() + "\n", 0), 0u);

    // The vault format as the window writes it: one line of Base64, 44 bytes longer than the JSON
    // text, in a new file of mode 0600 that took the old one's place.
    const std::string text = read_file(vault);
    EXPECT_TRUE(is_base64_line(text)) << source.name;
    EXPECT_EQ(text.size(), source.length) << source.name;
    EXPECT_EQ(fs::status(vault).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    struct stat new_st {};
    ::stat(vault.c_str(), &new_st);
    // The new file has to exist while the old one still does, so the two cannot share an inode
    // number. The same number would mean that the old file was written over, where a failure
    // halfway could leave neither vault whole.
    EXPECT_NE(new_st.st_ino, old_st.st_ino) << source.name << ": the file was rewritten in place";
    // The file that was prepared and then moved into place may not remain under another name.
    EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"vault.dat"}) << source.name;
  }
}

TEST_F(VaultToolTest, PasswdOnALinkReplacesItsTargetAndKeepsTheLink) {
  fs::create_directory(dir / "store");
  const fs::path real = dir / "store" / "real.dat";
  create_with_window("linked password 1");
  fs::rename(vault, real);
  // The target is relative to the folder of the link, so it must be resolved from there to find
  // the real vault.
  fs::create_symlink("store/real.dat", dir / "link.dat");
  const ordered_json before = open(real, "linked password 1");

  const ToolRun result = run({"passwd", "--password-stdin", "link.dat"},
                             lines({"linked password 1", "linked password 2", "linked password 2"}));
  EXPECT_EQ(result.status, 0) << result.err;
  // A replacement at the name given would have put a regular file in place of the link and left
  // store/real.dat under the old password.
  EXPECT_TRUE(fs::is_symlink(dir / "link.dat"));
  EXPECT_EQ(fs::read_symlink(dir / "link.dat"), "store/real.dat");
  EXPECT_EQ(open(real, "linked password 2"), before);
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Checked in both folders, as a working file could have been left beside the target or beside
  // the link.
  EXPECT_EQ(testing::names_in(dir / "store"), std::vector<std::string>{"real.dat"});
  EXPECT_EQ(testing::names_in(dir.path()), (std::vector<std::string>{"link.dat", "store"}));
  EXPECT_EQ(run({"check", "--password-stdin", "link.dat"}, lines({"linked password 2"})).status, 0);
}

TEST_F(VaultToolTest, TheNewPasswordFollowsThePagesRule) {
  const std::string kOld = "rule old password";
  struct Case {
    const char* name;
    std::string input;  // after the current password
    int status;
    std::string message;
  };
  // Length is counted in UTF-16 code units, neither in bytes nor in characters. Seven two-byte
  // letters are 14 bytes but 7 units and are refused. A character above U+FFFF counts as two:
  // three of them and an x make 7, refused, and four make 8, accepted. The second case sends no
  // second entry and still gets the length message, so the rule is applied before that entry is
  // read.
  const Case cases[] = {
      {"seven characters", lines({"seven77", "seven77"}), 2, "Password must be 8+ chars"},
      {"seven characters, refused before the second entry", lines({"seven77"}), 2, "Password must be 8+ chars"},
      {"seven characters in fourteen bytes",
       lines({"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
              "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"}),
       2, "Password must be 8+ chars"},
      {"three characters above U+FFFF and one more: 7 code units",
       lines(
           {"\xf0\x9f\x94\x90\xf0\x9f\x94\x90\xf0\x9f\x94\x90x", "\xf0\x9f\x94\x90\xf0\x9f\x94\x90\xf0\x9f\x94\x90x"}),
       2, "Password must be 8+ chars"},
      {"the two entries differ", lines({"twelve chars", "twelve charz"}), 2, "Passwords do not match"},
      {"not UTF-8", lines({"\xff\xfe long enough", "\xff\xfe long enough"}), 2,
       "the new password is not valid UTF-8 text"},
      {"no second entry", lines({"twelve chars"}), 2, "standard input ended before the new password again"},
      {"eight characters", lines({"eight888", "eight888"}), 0, ""},
      {"four characters above U+FFFF: 8 code units",
       lines({"\xf0\x9f\x94\x90\xf0\x9f\x94\x90\xf0\x9f\x94\x90\xf0\x9f\x94\x90",
              "\xf0\x9f\x94\x90\xf0\x9f\x94\x90\xf0\x9f\x94\x90\xf0\x9f\x94\x90"}),
       0, ""},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh vault, because an accepted one leaves it under another
    // password.
    fs::remove(vault);
    create_with_window(kOld);
    const std::string before = read_file(vault);
    const auto mtime = fs::last_write_time(vault);
    // The current password is always right and comes first, so each refusal is about the new one.
    const ToolRun result = run({"passwd", "--password-stdin"}, lines({kOld}) + c.input);
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err;
    EXPECT_EQ(result.out, "") << c.name;
    if (c.status == 0) {
      EXPECT_TRUE(opens(vault, testing::lines_of(c.input).at(0))) << c.name;
      // An accepted password has changed the file, so the checks below, which want it untouched,
      // hold only for refusals.
      continue;
    }
    // Only the beginning is compared; the message may go on after the reason.
    EXPECT_EQ(result.err.rfind("amberlocker-vault: " + c.message, 0), 0u) << c.name << ": " << result.err;
    EXPECT_EQ(read_file(vault), before) << c.name;
    // The time would also give away a rewrite with the same bytes, which the content comparison
    // cannot see.
    EXPECT_EQ(fs::last_write_time(vault), mtime) << c.name;
    EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"vault.dat"}) << c.name;
  }
}

// A new password equal to the current one: said so, status 0, not asked again, and the file not
// touched (a vault sealed without an integrity check is not given one: that is reseal's).
TEST_F(VaultToolTest, PasswdToTheCurrentPasswordLeavesTheVaultUnchanged) {
  // Without a line feed at the end, because the second case continues the sentence with its hint
  // about reseal.
  const std::string kUnchanged = "amberlocker-vault: the new password is the current one: vault.dat is unchanged";
  struct Case {
    const char* name;
    std::function<std::string()> make;  // makes the vault, answers its password
    std::string note;
  };
  const Case cases[] = {
      {"sealed by the window",
       [&] {
         create_with_window("the same password");
         return std::string("the same password");
       },
       kUnchanged + "\n"},
      {"sealed without an integrity check",
       [&] {
         write_file(vault, read_file(kFixtures / "create_shaped.vault"));
         return std::string("correct horse battery staple");
       },
       kUnchanged + " (sealed without an integrity check; \"amberlocker-vault reseal\" adds one)\n"},
  };
  for (const auto& c : cases) {
    fs::remove(vault);
    const std::string password = c.make();
    const std::string before = read_file(vault);
    const auto mtime = fs::last_write_time(vault);
    struct stat st {};
    ASSERT_EQ(::stat(vault.c_str(), &st), 0);
    // Two lines only, the current password and the new one. If the tool asked for the new password
    // again it would meet the end of input and could not end with status 0.
    const ToolRun result = run({"passwd", "--password-stdin"}, lines({password, password}));
    EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err, c.note) << c.name;
    EXPECT_EQ(read_file(vault), before) << c.name;
    EXPECT_EQ(fs::last_write_time(vault), mtime) << c.name;
    struct stat after {};
    ASSERT_EQ(::stat(vault.c_str(), &after), 0);
    // Content and time could both be copied to a new file; the same inode number shows that it is
    // still the same file.
    EXPECT_EQ(after.st_ino, st.st_ino) << c.name << ": replaced";
    EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"vault.dat"}) << c.name;
    EXPECT_TRUE(opens(vault, password)) << c.name;
  }
}

TEST_F(VaultToolTest, PasswdWithAWrongCurrentPasswordWritesNothing) {
  create_with_window("current password 1");
  const std::string before = read_file(vault);
  const ToolRun result =
      run({"passwd", "--password-stdin"}, lines({"current password 2", "brand new password", "brand new password"}));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, kDoesNotOpen);
  EXPECT_EQ(read_file(vault), before);
  EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"vault.dat"});
}

// Run by root on another user's vault, the new file still belongs to that user; that user, in a
// folder it cannot write, gets exit 3 and its vault as it was.
TEST_F(VaultToolTest, PasswdKeepsTheOwnerAndFailsInAFolderItCannotWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as another user";
  // Others may enter and list the folder but not create entries in it, which is what the second
  // half of the test depends on.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  create_with_window("owned password 1");
  // Done after the create, which runs as root and would otherwise leave root as the owner.
  ASSERT_EQ(::chown(vault.c_str(), kNobody, kNobody), 0);
  const ToolRun by_root =
      run({"passwd", "--password-stdin"}, lines({"owned password 1", "owned password 2", "owned password 2"}));
  EXPECT_EQ(by_root.status, 0) << by_root.err;
  struct stat st {};
  ASSERT_EQ(::stat(vault.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  // The mask takes in the set-user, set-group and sticky bits as well, so none of them may appear
  // on the new file.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  const std::string before = read_file(vault);
  // The owner can read the vault and could even write to it, as its mode is 0600. The run must
  // fail all the same, because replacing the vault needs a new file in the folder; a rewrite in
  // place would have succeeded here.
  const ToolRun by_owner =
      run({"passwd", "--password-stdin"}, lines({"owned password 2", "owned password 3", "owned password 3"}), kNobody);
  EXPECT_EQ(by_owner.status, 3);
  EXPECT_NE(by_owner.err.find("Permission denied"), std::string::npos) << by_owner.err;
  EXPECT_EQ(read_file(vault), before);
  EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"vault.dat"});
  // check needs no more than to read the file, so it works for the owner in the same folder, and
  // it shows that the password set by root is still the valid one.
  EXPECT_EQ(run({"check", "--password-stdin"}, lines({"owned password 2"}), kNobody).status, 0);
}

}  // namespace
}  // namespace amberlocker
