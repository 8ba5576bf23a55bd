// Parses arbitrary bytes as the name of a piece backup of one fixed task. A
// name that parses must describe a backup whose own name parses back to the
// same numbers, and its numbers must be in the ranges the parser promises.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/VmUtf.h"
#include "kernel/fcb/VmBackupFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::wstring kHash = L"0123456789ABCDEF0123456789ABCDEF01234567";
  const std::wstring name =
      string_to_wstring(std::string_view(reinterpret_cast<const char*>(data), size));
  FileSystem::BackupName parsed;
  if (FileSystem::parse_backup_file_name(name, kHash, parsed) != 0) return 0;
  if (parsed.file_idx < 0 || parsed.piece_idx < 0 || parsed.check < 0 || parsed.length < 1 ||
      parsed.length > FileSystem::kMaxBackupLength)
    std::abort();

  const std::string hex = wstring_to_string(kHash);
  uint8_t bytes[VM::peer::kSize];
  for (size_t i = 0; i < sizeof bytes; ++i)
    bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  const std::wstring own = FileSystem::backup_path(L"", VM::peer(bytes, sizeof bytes), parsed);
  FileSystem::BackupName again;
  if (FileSystem::parse_backup_file_name(own, kHash, again) != 0) std::abort();
  if (again.file_idx != parsed.file_idx || again.piece_idx != parsed.piece_idx ||
      again.length != parsed.length || again.check != parsed.check)
    std::abort();
  return 0;
}
