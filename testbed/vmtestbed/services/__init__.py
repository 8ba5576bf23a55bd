"""One module per stand-in service; registry.SERVICES lists them."""
