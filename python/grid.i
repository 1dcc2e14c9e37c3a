// Grid-shift library: constants, record classes, functions, and the
// command-line driver with its settings in `cvar`.
