// Main text placeholder
