// Carries the precompiled framework headers for libraries (cmake/OrbantisPrecompiledHeaders.cmake):
// the build compiles them with this library's flags, and our libraries reuse the result.
