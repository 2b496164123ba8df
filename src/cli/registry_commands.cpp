// tilewright-cli operator and softkey: the edits kept in the registry.

#include <CLI/CLI.hpp>

#include "app/file_locations.h"
#include "cli/command.h"
#include "editors/operator_display.h"
#include "editors/softkeys.h"
#include "features/user_actions.h"
#include "platform/registry_store.h"

namespace {

class OperatorSet : public Command {
 public:
  // The option pointers let Run tell "not given" (keep the stored value) from "given empty", e.g.
  // --image "" clears the image.
  void Define(CLI::App& app) override {
    name_ = app.add_option("--name", nameText_);
    image_ = app.add_option("--image", imageText_);
    hide_ = app.add_option("--hide-network-name", hideText_);
  }
  int Run(const CommandContext& context) override {
    // It starts from the stored values, so options not given keep them. All three values are
    // written back every time.
    std::wstring name = ReadCustomerName();
    std::wstring image = ReadCustomerIcon();
    bool hide = ReadHideNetworkName();
    if (name_->count()) name = StoredText("--name", W(nameText_));
    if (image_->count()) {
      // An empty --image means no image. CheckOperatorImage is still called on the empty path.
      image = imageText_.empty() ? std::wstring() : StoredText("--image", DevicePathArgument(imageText_));
      Require(CheckOperatorImage(image));
    }
    if (hide_->count()) hide = YesNo("--hide-network-name", hideText_);
    return Edit(context, [&] {
      RegistryBatch batch;  // the three values reach the registry file in one write
      // A value given replaces even a stored one too long to read back.
      const auto unshown = [](const CLI::Option* given) {
        return given->count() ? UnshownText::kReplace : UnshownText::kKeep;
      };
      // Writes run in this order. The first failed Result discards the batch and is returned, so
      // later writes are skipped. Commit happens only when all three succeed.
      for (Result written : {WriteHideNetworkName(hide), WriteCustomerName(name, unshown(name_)),
                             WriteCustomerIcon(image, unshown(image_))}) {
        if (!written) {
          batch.Discard();
          return written;
        }
      }
      return batch.Commit();
    });
  }

 private:
  std::string nameText_, imageText_, hideText_;
  CLI::Option* name_ = nullptr;
  CLI::Option* image_ = nullptr;
  CLI::Option* hide_ = nullptr;
};

class SoftkeySet : public Command {
 public:
  void Define(CLI::App& app) override {
    app.add_option("KEY", which_)->required();
    label_ = app.add_option("--label", labelText_);
    command_ = app.add_option("--command", commandText_);
  }
  int Run(const CommandContext& context) override {
    // Only the exact strings "1" and "2" are accepted, so "01" is refused. target is that digit.
    if (which_ != "1" && which_ != "2") throw UsageError{"the softkey is 1 (left) or 2 (right)"};
    const int target = which_[0] - '0';
    // Both keys are read because both are rewritten in the same batch below.
    SoftkeyValues loaded[2];
    for (int n = 1; n <= 2; ++n)
      ReadSoftkey(n, loaded[n - 1].label, loaded[n - 1].command, loaded[n - 1].parameter);

    std::wstring label = loaded[target - 1].label;
    // The command and parameter are joined into the same single text a user gives with --command,
    // so an unchanged key is stored back from that text.
    std::wstring field = SoftkeyCommandFieldText(loaded[target - 1].command, loaded[target - 1].parameter);
    bool commandChanged = false;
    if (label_->count()) label = StoredText("--label", W(labelText_));
    if (command_->count()) {
      // An empty --command clears the command. Otherwise the file must pass IsSoftkeyCommandFile
      // and exist on the device. commandChanged is set even when clearing.
      field =
          commandText_.empty() ? std::wstring() : StoredText("--command", DevicePathArgument(commandText_));
      if (!field.empty() && !IsSoftkeyCommandFile(field))
        throw Refusal{"the command must be an .exe or .lnk file"};
      if (!field.empty() && !PathExists(field)) throw Refusal{"no such file on the device: " + commandText_};
      commandChanged = true;
    }
    return Edit(context, [&] {
      // Both keys in one write: a failure leaves neither half-stored.
      RegistryBatch batch;
      for (int n = 1; n <= 2; ++n) {
        const SoftkeyValues& k = loaded[n - 1];
        // Only the target key gets the new label and command text. The other key is passed its own
        // loaded values with the changed flag false.
        const SoftkeyValues store =
            n == target
                ? SoftkeyValuesToStore(k, commandChanged, label, field)
                : SoftkeyValuesToStore(k, false, k.label, SoftkeyCommandFieldText(k.command, k.parameter));
        // Flags are set only for the target and only for options actually given. E.g. "softkey set
        // 2 --label X" gives key 1 {false,false} and key 2 {true,false}.
        const SoftkeyUserSet set{n == target && label_->count() > 0, n == target && commandChanged};
        if (Result written = WriteSoftkey(n, store.label, store.command, store.parameter, set); !written) {
          batch.Discard();
          return written;
        }
      }
      return batch.Commit();
    });
  }

 private:
  std::string which_, labelText_, commandText_;
  CLI::Option* label_ = nullptr;
  CLI::Option* command_ = nullptr;
};

}  // namespace

void AddRegistryCommands(std::vector<CommandInfo>& commands) {
  commands.push_back(
      {"operator set", "[--name TEXT] [--image PATH] [--hide-network-name yes|no]",
       "set the operator name, its image (a PNG file; \"\" for none) and the network-name switch; what is "
       "not given is kept",
       CommandKind::kSettingsEdit, Make<OperatorSet>()});
  commands.push_back(
      {"softkey set", "1|2 [--label TEXT] [--command PATH]",
       "set a softkey's label and command (an .exe, or an .lnk run through the companion program)",
       CommandKind::kSettingsEdit, Make<SoftkeySet>()});
}
