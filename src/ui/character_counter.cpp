/*
 * Polls the field every frame instead of listening for edits; a limit of 0 means unlimited, so the
 * bare count shows in the normal colour.
 */
#include "ui/character_counter.hpp"

#include <fmt/format.h>

namespace vellumbra {

void CharacterCounter::OnUpdate() {
    if (!_input || !_label) {
        return;
    }
    const std::size_t used = engine::Utf8Length(_input->Text());
    const std::size_t limit = _input->CharacterLimit();
    _label->Text = limit == 0 ? fmt::format("{}", used) : fmt::format("{}/{}", used, limit);
    _label->Color = limit != 0 && used >= limit ? LIMIT_COLOR : NORMAL_COLOR;
}

}  // namespace vellumbra
