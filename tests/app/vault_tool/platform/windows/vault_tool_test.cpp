// amberlocker-vault.exe as a user runs it on Windows (here under wine): the same statuses and the
// same messages, byte for byte, as on Linux, on vaults made by the openssl command line and by the
// window's code; line feeds only, UTF-8 text, wide file names; the console's prompt where there is
// a console.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/vault_tool/tool_fixture.h"
#include "tests/app/vault_tool/tool_run.h"
#include "tests/support/bytes.h"
#include "tests/support/known_vaults.h"
#include "tests/support/owner_only.h"
#include "tests/support/temp_dir.h"
#include "vault/sealing.h"
#include "vault/vault_error.h"
#include "vault/vault_file.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::lines;
using testing::read_file;
using testing::ToolRun;
using testing::write_file;

const fs::path kFixtures = AMBER_VAULT_FIXTURES;
const char* const kShapedPassword = "correct horse battery staple";

std::string note(const std::string& text) { return "amberlocker-vault: " + text + "\n"; }

bool opens(const fs::path& path, const std::string& password) {
  try {
    decrypt_data(testing::bytes(read_file(path)), password);
    return true;
  } catch (const VaultError&) {
    return false;
  }
}

class WindowsVaultToolTest : public testing::VaultToolFixture {};

// What the Linux program prints for the same fixtures, written out here.
TEST_F(WindowsVaultToolTest, CheckPrintsWhatLinuxPrints) {
  struct Case {
    const char* fixture;
    std::string password;
    std::vector<std::string> args;
    std::string out;
  };
  const std::string shaped_address = "address: 0x3f5ce5fbfe3e9af3971dd833d26ba9b5c936f0be\n";
  const Case cases[] = {
      {"create_shaped.vault",
       kShapedPassword,
       {"check", "--password-stdin"},
       shaped_address + "created: 2025-12-11T05:48:20Z (1765432100)\n" + testing::kNoCheckLine},
      {"unusual.vault",
       testing::KNOWN_VAULTS[1].password,
       {"check", "--password-stdin"},
       "address: 0x0000000000000000000000000000000000000001\ncreated: 1970-01-01T00:00:00Z (0)\n" +
           testing::kNoCheckLine},
      {"create_shaped_sealed.vault",
       kShapedPassword,
       {"check", "--password-stdin"},
       shaped_address + "created: 2025-12-11T05:48:20Z (1765432100)\n" + testing::kVerifiedLine},
      {"create_shaped_sealed.vault",
       kShapedPassword,
       {"check", "--json", "--password-stdin"},
       R"({"address": "0x3f5ce5fbfe3e9af3971dd833d26ba9b5c936f0be", "created": 1765432100, "integrity": "verified"})"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    write_file(vault, read_file(kFixtures / c.fixture));
    const ToolRun run = this->run(c.args, lines({c.password}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(WindowsVaultToolTest, FailuresHaveLinuxsStatusesAndMessages) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"a wrong password",
       [&] { write_file(vault, read_file(kFixtures / "create_shaped.vault")); },
       {"check", "--password-stdin"},
       1,
       note("vault.dat does not open with this password (a wrong password or damaged content)")},
      {"no vault", [] {}, {"check", "--password-stdin"}, 3, note("cannot open vault.dat: No such file or directory")},
      {"a folder",
       [&] { fs::create_directory(vault); },
       {"passwd", "--password-stdin"},
       3,
       note("vault.dat is not a regular file")},
      {"a file too large",
       [&] { write_file(vault, std::string(VAULT_FILE_MAX_BYTES + 1, 'A')); },
       {"check", "--password-stdin"},
       3,
       note("vault.dat is larger than 1048576 bytes")},
      {"an unknown option", [] {}, {"check", "--pasword-stdin"}, 2, ""},
      {"no console to ask on",
       [&] { write_file(vault, read_file(kFixtures / "create_shaped.vault")); },
       {"check"},
       2,
       note("no terminal to ask the password on; give it with --password-stdin")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(vault);
    c.make();
    const ToolRun run = this->run(c.args, lines({"not the password"}));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    if (!c.err.empty()) {
      EXPECT_EQ(run.err, c.err);
    } else {
      EXPECT_EQ(run.err.rfind(note("unknown option --pasword-stdin") + "Usage: amberlocker-vault check", 0), 0u)
          << run.err;
    }
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << "a line ends in a carriage return";
  }
}

// passwd and reseal on Windows: the new vault for its owner alone, the lock file left beside it,
// and a vault made on Linux (by the openssl command line) given its integrity check.
TEST_F(WindowsVaultToolTest, PasswdAndResealReplaceTheVaultForItsOwnerAlone) {
  write_file(vault, read_file(kFixtures / "create_shaped.vault"));
  const ordered_json record = ordered_json::parse(read_file(kFixtures / "create_shaped_record.json"));
  remember(record);
  const ToolRun reseal = run({"reseal", "--password-stdin"}, lines({kShapedPassword}));
  EXPECT_EQ(reseal.status, 0) << reseal.err;
  EXPECT_EQ(reseal.err, note("vault.dat is sealed again with an integrity check (it had none)"));
  const std::string checked = run({"check", "--password-stdin"}, lines({kShapedPassword})).out;
  EXPECT_EQ(checked.substr(std::min(checked.size(), checked.find("integrity:"))), testing::kVerifiedLine);

  const ToolRun passwd = run({"passwd", "--password-stdin"}, lines({kShapedPassword, "new password", "new password"}));
  EXPECT_EQ(passwd.status, 0) << passwd.err;
  EXPECT_EQ(passwd.err, note("the password of vault.dat is changed"));
  EXPECT_TRUE(opens(vault, "new password"));
  EXPECT_FALSE(opens(vault, kShapedPassword));
  EXPECT_EQ(ordered_json(decrypt_data(testing::bytes(read_file(vault)), "new password")), record);
  EXPECT_TRUE(testing::is_owner_only(vault));
  EXPECT_EQ(testing::names_in(dir.path()), (std::vector<std::string>{".vault.dat.lock", "vault.dat"}));

  const std::string before = read_file(vault);
  const ToolRun wrong = run({"passwd", "--password-stdin"}, lines({"not it", "another one", "another one"}));
  EXPECT_EQ(wrong.status, 1);
  const ToolRun short_one = run({"passwd", "--password-stdin"}, lines({"new password", "short", "short"}));
  EXPECT_EQ(short_one.status, 2) << short_one.err;
  EXPECT_EQ(read_file(vault), before);
}

// A vault made by the window's code on Windows opens in the tool, and the other way round.
TEST_F(WindowsVaultToolTest, TheWindowsCodeAndTheToolOpenEachOthersVaults) {
  const ordered_json record = create_with_window("window password");
  const ToolRun passwd =
      run({"passwd", "--password-stdin"}, lines({"window password", "tool password", "tool password"}));
  ASSERT_EQ(passwd.status, 0) << passwd.err;
  const testing::WorkingDirectory cwd(dir.path());
  Wallet wallet;
  ASSERT_TRUE(wallet.unlock("tool password"));
  EXPECT_EQ(ordered_json(wallet.data), record);
}

// A file name outside every code page: it reaches the tool as wide text and comes back in its
// messages as UTF-8.
TEST_F(WindowsVaultToolTest, FileNamesAreWideTextAndMessagesUtf8) {
  const std::string name = "v\xc3\xa4ult \xe2\x9c\x93 \xf0\x9f\x94\x90.dat";
  write_file(dir.path() / fs::path(std::u8string(name.begin(), name.end())),
             read_file(kFixtures / "create_shaped.vault"));
  const ToolRun opened = run({"check", "--password-stdin", name}, lines({kShapedPassword}));
  EXPECT_EQ(opened.status, 0) << opened.err;
  const ToolRun wrong = run({"check", "--password-stdin", name}, lines({"not it"}));
  EXPECT_EQ(wrong.err, note(name + " does not open with this password (a wrong password or damaged content)"));
}

// The counterpart of a process that is not dumpable: the tool's access list lets the user's other
// processes wait for it and query it, but not read its memory (which a dump needs too). The tool
// is started with a pipe as its standard input that stays open, so that it waits for the password.
TEST_F(WindowsVaultToolTest, ItsMemoryIsClosedToTheUsersOtherProcesses) {
  write_file(vault, read_file(kFixtures / "create_shaped.vault"));
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE input = nullptr;
  HANDLE keep_open = nullptr;
  ASSERT_NE(::CreatePipe(&input, &keep_open, &inheritable, 0), 0);
  ::SetHandleInformation(keep_open, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  HANDLE nothing =
      ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
  startup.hStdOutput = nothing;
  startup.hStdError = nothing;
  std::wstring command = L"\"" + testing::kVaultTool.wstring() + L"\" check --password-stdin";
  const std::wstring folder = dir.path().wstring();
  PROCESS_INFORMATION process{};
  ASSERT_NE(
      ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup, &process),
      0);
  ::CloseHandle(input);
  ::CloseHandle(nothing);
  // Until the tool has hardened itself, which it does first of all.
  bool closed = false;
  for (int attempt = 0; attempt < 6000 && !closed; ++attempt) {
    const HANDLE reader = ::OpenProcess(PROCESS_VM_READ, FALSE, process.dwProcessId);
    closed = reader == nullptr && ::GetLastError() == ERROR_ACCESS_DENIED;
    if (reader != nullptr) ::CloseHandle(reader);
    if (!closed) ::Sleep(10);
  }
  EXPECT_TRUE(closed) << "another process of the user may read its memory";
  const HANDLE query = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, process.dwProcessId);
  EXPECT_NE(query, nullptr) << "the user's other processes can no longer wait for it";
  if (query != nullptr) ::CloseHandle(query);
  ::CloseHandle(keep_open);  // the tool reads the end of its input and ends
  EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  EXPECT_EQ(status, 2u);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

}  // namespace
}  // namespace amberlocker
