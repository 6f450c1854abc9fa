// Placeholder until the notebook storage is built.
