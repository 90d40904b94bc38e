#pragma once

#include "Engine/Player.h"
#include "Engine/PlayerControl.h"
#include "Engine/PlayerLink.h"

// A whole playback engine: the control side, the render side and the one
// hand-over between them. The application makes one for the live player and
// gives the panel its control side and the audio callback its render side;
// every export makes a fresh one of its own and drives both sides from its
// thread.
class Engine
{
public:
    Engine() = default;
    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;

    PlayerControl& control() { return controlSide; }
    const PlayerControl& control() const { return controlSide; }
    Player& renderer() { return renderSide; }
    const Player& renderer() const { return renderSide; }

private:
    PlayerLink link;
    Player renderSide { link };
    PlayerControl controlSide { link };
};
