#include "muscle/CrossSectionScale.h"

#include <OgreMath.h>

#include <cmath>

float CrossSectionScale::compute(float restLength, float length, float stretchDivisor,
                                 float bulgeFactor, float sizeMultiplier)
{
    const float shortening = restLength - length;
    float ratio = shortening / restLength;
    if (shortening < 0)
        ratio = ratio / stretchDivisor;
    // Argument in single precision, sine in double precision: the rounding the
    // bulge values of the data files were tuned against.
    const float angle = ratio * Ogre::Math::PI / 2.0f;
    const float bulge = static_cast<float>(std::sin(static_cast<double>(angle)));
    const float volume = Ogre::Math::Sqrt(restLength / length);
    return ((1 + bulge * bulgeFactor) * volume) * sizeMultiplier;
}
