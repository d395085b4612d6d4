# The package's logic lives in its two extension modules: vusk_chunker.quarvel and vusk_chunker.lindrow.
