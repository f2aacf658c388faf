// validAction: the limits of each action type.
#include "protocol/Validators.h"

namespace mp {
namespace {

// Hunter numbers run from 1 to maxHunters; 0 is never a hunter.
bool hunterNumber(uint8_t subject) { return subject >= 1 && subject <= maxHunters; }
// Zero and negative amounts are refused, as are amounts above 1000; NaN fails both comparisons.
bool damage(float value) { return value > 0.0f && value <= 1000.0f; }
// A symmetric range with both limits included; NaN fails both comparisons and is refused.
bool within(float value, float limit) { return value >= -limit && value <= limit; }

// Types 3, 4, 5, 7, 10..13: tied to one hunter.
bool validHunterAction(const Action& a) {
    // Every type in this group needs a valid hunter number before its own limits are checked.
    if (!hunterNumber(a.subject)) return false;
    switch (a.type) {
        case 3:
        case 4:
            return a.target == 0 && validEffect(a.name) && within(a.value1, 360.0f) && within(a.value2, 360.0f);
        case 5:
            return a.target == 0 && a.variant <= 2 && a.value1 >= 0.0f && a.value1 <= 3.0f && a.value2 >= 0.0f &&
                   a.value2 <= 3.0f && validEffect(a.name);
        case 7:
            return a.target == 0 && a.variant == 0 && a.value1 == 0.0f && a.value2 == 0.0f;
        case 10:
            return a.target >= 1 && a.target <= 3 && a.variant <= 2 && withinPositionLimit(a.position) &&
                   within(a.value2, 20000.0f);
        case 11:
            return a.target == 0 && a.variant == 0 && validPropName(a.name);
        case 12:
            return a.target == 0 && a.variant == 0 && withinPositionLimit(a.position) && within(a.value2, 20000.0f);
        case 13:
            return a.target == 0 && (a.variant == 19 || a.variant == 20) && withinPositionLimit(a.position) &&
                   a.value1 > 0.0f && a.value1 <= 4.0f;
        default:
            return false;
    }
}

}  // namespace

bool validAction(const Action& a) {
    // Id 0 is refused for every type, and flag may only be 0 or 1.
    if (a.id == 0 || a.flag > 1) return false;
    switch (a.type) {
        case 1:
        case 2:
        case 8:
            // Types 1, 2 and 8 share the variant and damage limits. After that, 8 needs no subject
            // and a target, 1 needs a hunter and no target, and 2 needs a hunter and a target.
            if (a.variant > 32 || !damage(a.value1)) return false;
            if (a.type == 8) return a.subject == 0 && a.target != 0;
            if (!hunterNumber(a.subject)) return false;
            return a.type == 1 ? a.target == 0 : a.target != 0;
        default:
            break;
    }
    // Only types 1, 2 and 8 may carry flag 1.
    if (a.flag != 0) return false;
    // For type 6, variant 1 requires a non-zero target.
    if (a.type == 6)
        return a.subject <= 98 && a.variant <= 1 && a.target <= maxWeapon && within(a.value1, 8.0f) &&
               (a.target != 0 || a.variant == 0);
    // For type 9, subjects 0 to 4 require target 0; only subjects above 4 may carry a target.
    if (a.type == 9) return a.subject <= 32 && a.target <= maxWeapon && a.variant <= 3 && (a.subject > 4 || a.target == 0);
    return validHunterAction(a);
}

}  // namespace mp
