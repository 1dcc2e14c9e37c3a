// Cadastral conversion: point record, batch class, cadastral constants and
// the grid-file path (the last variable linked into `cvar`).
