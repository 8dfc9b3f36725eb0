// Which core runs the DOS machine: CORVANE_DOS_CPU, or the default.
#include "dos/cpu.h"

#include <cstdlib>

namespace corvane::dos {

namespace {

constexpr CpuKind kDefaultCpuKind = CpuKind::kUnicorn;

// Name, core.
constexpr struct {
  // Lookups by name, lookups by kind and the list in the error message all read this table, so a
  // new core needs a row here and a branch in Cpu::Make.
  const char* name;
  CpuKind kind;
} kCpuKinds[] = {
    {"x86emu", CpuKind::kX86emu},
    {"unicorn", CpuKind::kUnicorn},
};

}  // namespace

// The match is exact and case-sensitive: "Unicorn" gives nullopt.
std::optional<CpuKind> CpuKindNamed(std::string_view name) {
  for (const auto& entry : kCpuKinds)
    if (name == entry.name) return entry.kind;
  return std::nullopt;
}

const char* CpuKindName(CpuKind kind) {
  for (const auto& entry : kCpuKinds)
    if (kind == entry.kind) return entry.name;
  return "";
}

CpuKind ChosenCpuKind() {
  const char* name = std::getenv("CORVANE_DOS_CPU");
  // An unknown name falls back silently here; only CpuSettingProblem reports it.
  return name ? CpuKindNamed(name).value_or(kDefaultCpuKind) : kDefaultCpuKind;
}

std::string CpuSettingProblem() {
  const char* name = std::getenv("CORVANE_DOS_CPU");
  // A variable set to an empty string is not unset: it matches no row and is reported.
  if (!name || CpuKindNamed(name)) return "";
  std::string names;
  for (const auto& entry : kCpuKinds)
    names += std::string(names.empty() ? "" : ", ") + "\"" + entry.name + "\"";
  return "CORVANE_DOS_CPU must be " + names + " or unset";
}

std::unique_ptr<Cpu> Cpu::Make(CpuKind kind, std::uint8_t* memory, std::uint32_t rom_start,
                               CpuHooks& hooks) {
  // Any kind but kUnicorn ends up on the interpreter.
  return kind == CpuKind::kUnicorn ? MakeUnicornCpu(memory, rom_start, hooks)
                                   : MakeX86emuCpu(memory, rom_start, hooks);
}

}  // namespace corvane::dos
