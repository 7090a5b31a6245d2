/*
 * Hands the design parameters to the owned coefficients; without a coefficient object nothing
 * happens.
 */
#include "engine/dsp/FirLpfBase.h"

void CFirLpfBase::Configure(int length, int rate, int cutoff, double gainDb) {
    if (!mCoeffs) return;
    mCoeffs->SetLength(length);
    mCoeffs->SetRate(rate);
    mCoeffs->SetCutoff(cutoff);
    mCoeffs->SetGainDb(gainDb);
}
