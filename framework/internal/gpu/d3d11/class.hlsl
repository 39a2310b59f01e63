// Class text placeholder
