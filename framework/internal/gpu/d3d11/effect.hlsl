// head
// effect
// tail
