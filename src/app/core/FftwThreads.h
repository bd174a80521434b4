#pragma once

namespace orbantis
{
// Lets every thread of the program plan FFTW transforms, ours and the framework's alike. Called
// before each plan is made; the first call does the work.
void makeFftwPlannerThreadSafe();
} // namespace orbantis
