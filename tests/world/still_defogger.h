// A unit that clears the fog around a point: standing still, seeing `range`
// metres, never held by the fog's thread; a projectile clears no fog.
#pragma once

#include "world/fog_of_war.h"

namespace leveltest {

struct StillDefogger : FogDefogger {
    Vec3 at{0, 0, 0};
    float range = 1;
    bool projectile = false;
    void HoldForFog() override {}
    void ReleaseForFog() override {}
    Vec3 FogPosition() const override { return at; }
    float GetViewRange() const override { return range; }
    bool IsFogProjectile() const override { return projectile; }
    void SetDefogging(bool) override {}
};

} // namespace leveltest
