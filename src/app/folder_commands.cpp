/*
 * Answers with the extensions folder of the requested scope as text, using the per-user scope when
 * "scope" is absent or null.
 */
#include "app/args.h"
#include "app/command_table.h"
#include "common/text.h"
#include "install/folders.h"

namespace korvale {

Result<Json> recommended_install_dir_command(const Json& args, CommandContext&) {
  auto scope = ArgReader("recommended_install_dir", args).optional<InstallScope>("scope");
  if (!scope)
    return std::move(scope).error();
  auto dir = cep_extensions_dir(scope->value_or(InstallScope::kUser));
  if (!dir)
    return CommandError::message("no CEP dir");
  return Json(path_text(*dir));
}

}  // namespace korvale
