/*
 * Cuts a page's report down to what the desktop may be handed, working on its own copy. Texts pass
 * through short_text(), numbers are tested with mpris_microseconds(), and artwork and actions are
 * rebuilt as shorter lists.
 */
#include "dock/now_playing_limits.h"

#include "text/display_text.h"

namespace tessaly::dock {

namespace {

std::string short_text(const std::string& text, std::size_t characters)
{
    return text::display_text(text, { .max_characters = characters });
}

}

NowPlaying bounded(NowPlaying playing)
{
    if (playing.metadata) {
        auto& track = *playing.metadata;
        track.title = short_text(track.title, now_playing_max_characters);
        track.artist = short_text(track.artist, now_playing_max_characters);
        track.album = short_text(track.album, now_playing_max_characters);
        std::vector<ArtworkImage> artwork;
        for (auto& image : track.artwork) {
            // Counts images kept, not images seen, so an overlong address does not use up one of
            // the 16 places.
            if (artwork.size() == now_playing_max_artwork)
                break;
            if (image.src.size() > now_playing_max_address_bytes)
                continue;
            image.src = short_text(image.src, now_playing_max_address_bytes);
            image.sizes = short_text(image.sizes, now_playing_max_characters);
            image.type = short_text(image.type, now_playing_max_action_characters * 4);
            artwork.push_back(std::move(image));
        }
        track.artwork = std::move(artwork);
    }
    if (playing.position) {
        auto& position = *playing.position;
        // The duration is handled first, since resetting the position state below leaves this
        // reference dangling.
        if (position.duration && !mpris_microseconds(*position.duration))
            position.duration.reset();
        if (!mpris_microseconds(position.position))
            playing.position.reset();
    }
    std::vector<std::string> actions;
    for (const auto& action : playing.actions) {
        if (actions.size() == now_playing_max_actions)
            break;
        actions.push_back(short_text(action, now_playing_max_action_characters));
    }
    playing.actions = std::move(actions);
    return playing;
}

}
