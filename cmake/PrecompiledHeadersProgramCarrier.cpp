// Carries the precompiled framework headers for programs (cmake/OrbantisPrecompiledHeaders.cmake):
// the build compiles them with this program's flags, and our programs reuse the result.
int main() { return 0; }
