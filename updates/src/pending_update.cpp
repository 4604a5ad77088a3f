#include "updates/pending_update.hpp"

namespace halvorine::updates {

PendingUpdate::PendingUpdate(Installer installer) : installer_(std::move(installer)) {}

std::optional<std::string> PendingUpdate::ready() const {
  std::lock_guard lock(mutex_);
  if (!slot_) return std::nullopt;
  return slot_->first.version;
}

void PendingUpdate::store(Update update, ByteBuffer bytes) {
  // The replaced pair is destroyed after the lock is released, so freeing a large
  // installer never holds up a reader.
  std::optional<std::pair<Update, ByteBuffer>> replaced;
  {
    std::lock_guard lock(mutex_);
    replaced = std::exchange(slot_, std::pair(std::move(update), std::move(bytes)));
  }
}

base::Result<void> PendingUpdate::install(bool relaunch) {
  std::optional<std::pair<Update, ByteBuffer>> taken;
  {
    std::lock_guard lock(mutex_);
    taken = std::exchange(slot_, std::nullopt);
  }
  if (!taken) return {};
  taken->first.relaunch = relaunch;
  auto installed = installer_(taken->first, taken->second);
  if (!installed) {
    store(std::move(taken->first), std::move(taken->second));
    return base::unexpected(std::move(installed).error());
  }
  return {};
}

}  // namespace halvorine::updates
