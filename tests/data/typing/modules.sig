external ( + ) : int -> int -> int = "%addint"
external ( - ) : int -> int -> int = "%subint"
external ( = ) : 'a -> 'a -> bool = "%equal"
external ( < ) : 'a -> 'a -> bool = "%lessthan"
external compare : 'a -> 'a -> int = "%compare"
external raise : exn -> 'a = "%raise"
external fst : 'a * 'b -> 'a = "%field0"
external ( && ) : bool -> bool -> bool = "%sequand"
exception Not_found_key of int
module type EQ = sig type t val equal : t -> t -> bool end
module type ORD =
  sig type t val equal : t -> t -> bool val compare : t -> t -> int end
module type SHOW = sig type t val show : t -> string end
module Int :
  sig
    type t = int
    val equal : int -> int -> bool
    val compare : int -> int -> int
  end
module Name :
  sig
    type t = string
    val equal : string -> string -> bool
    val compare : string -> string -> int
    val show : 'a -> 'a
  end
module Counter : sig type t = private int val zero : t val succ : t -> t end
val two : int
module Ticket :
  sig
    type t
    type kind = Adult | Child
    type info = { kind : kind; seat : int; }
    val issue : kind -> int -> t
    val info : t -> info
  end
val child_seat : int
module Geometry :
  sig
    module type POINT =
      sig type coord type t = { x : coord; y : coord; } val origin : t end
    module Int_point :
      sig
        type coord = int
        type t = { x : coord; y : coord; }
        val origin : t
      end
    module Shift :
      functor
        (P : sig
               type coord = int
               type t = { x : coord; y : coord; }
               val origin : t
             end)
        -> sig val right : P.t -> P.t end
    module Moves : sig val right : Int_point.t -> Int_point.t end
  end
val moved : Geometry.Int_point.t
module type HAS_KEY =
  sig
    module Key : ORD
    type 'a table
    val empty : 'a table
    val find : Key.t -> 'a table -> 'a
    val add : Key.t -> 'a -> 'a table -> 'a table
  end
module type INT_ORD =
  sig type t = int val equal : t -> t -> bool val compare : t -> t -> int end
module type ORD_OF_INT =
  sig val equal : int -> int -> bool val compare : int -> int -> int end
module type INT_KEYED =
  sig
    module Key :
      sig
        type t = int
        val equal : int -> int -> bool
        val compare : int -> int -> int
      end
    type 'a table
    val empty : 'a table
    val find : Key.t -> 'a table -> 'a
    val add : Key.t -> 'a -> 'a table -> 'a table
  end
module type NAME_KEYED =
  sig
    type 'a table
    val empty : 'a table
    val find : Name.t -> 'a table -> 'a
    val add : Name.t -> 'a -> 'a table -> 'a table
  end
module type PAIR_ORD =
  sig
    type 'a pair = 'a * 'a
    val equal : int pair -> int pair -> bool
    val compare : int pair -> int pair -> int
  end
module Int_ext :
  sig
    type t = int
    val equal : int -> int -> bool
    val compare : int -> int -> int
    val max : int -> int -> int
    val min : int -> int -> int
  end
module type INT_EXT =
  sig
    type t = int
    val equal : int -> int -> bool
    val compare : int -> int -> int
    val max : int -> int -> int
    val min : int -> int -> int
  end
module type TICKET_COPY =
  sig
    type t = Ticket.t
    type kind = Ticket.kind = Adult | Child
    type info = Ticket.info = { kind : kind; seat : int; }
    val issue : kind -> int -> t
    val info : t -> info
  end
val biggest : int
val names_equal : bool
module Assoc :
  sig type 'a t = (int * 'a) list val find : int -> (int * 'a) list -> 'a end
module Make_table :
  functor (K : ORD) ->
    sig
      module Key :
        sig
          type t = K.t
          val equal : t -> t -> bool
          val compare : t -> t -> int
        end
      type 'a table
      val empty : 'a table
      val find : Key.t -> 'a table -> 'a
      val add : Key.t -> 'a -> 'a table -> 'a table
    end
module Int_table :
  sig
    module Key :
      sig
        type t = Int.t
        val equal : t -> t -> bool
        val compare : t -> t -> int
      end
    type 'a table = 'a Make_table(Int).table
    val empty : 'a table
    val find : Key.t -> 'a table -> 'a
    val add : Key.t -> 'a -> 'a table -> 'a table
  end
type 'a by_int = 'a Make_table(Int).table
val ages : string by_int
val age : string
module Fresh : functor () -> sig type t = A | B val first : t end
module Fresh_a : sig type t = A | B val first : t end
module Fresh_b : sig type t = A | B val first : t end
val a_first : Fresh_a.t
module Lift :
  functor (F : functor (X : ORD) -> ORD) (X : ORD) ->
    sig
      module Y :
        sig
          type t = F(X).t
          val equal : t -> t -> bool
          val compare : t -> t -> int
        end
      val same : Y.t -> Y.t -> bool
    end
module Reverse :
  functor (X : ORD) ->
    sig
      type t = X.t
      val equal : X.t -> X.t -> bool
      val compare : X.t -> X.t -> int
    end
module Reversed_int :
  sig
    module Y :
      sig
        type t = Reverse(Int).t
        val equal : t -> t -> bool
        val compare : t -> t -> int
      end
    val same : Y.t -> Y.t -> bool
  end
val reversed : bool
module Pair_of :
  functor (A : ORD) (B : ORD) ->
    sig
      type t = A.t * B.t
      val equal : t -> t -> bool
      val compare : t -> t -> int
    end
module Int_pairs :
  sig
    type t = Int.t * Int.t
    val equal : t -> t -> bool
    val compare : t -> t -> int
  end
val p : int
module I = Int
val i_equal : bool
module Sum_of :
  functor (X : sig val n : int end) -> sig end -> sig val total : int end
module Total : sig val total : int end
val visible : int
module Name_table :
  sig
    module Key :
      sig
        type t = Name.t
        val equal : t -> t -> bool
        val compare : t -> t -> int
      end
    type 'a table = 'a Make_table(Name).table
    val empty : 'a table
    val find : Key.t -> 'a table -> 'a
    val add : Key.t -> 'a -> 'a table -> 'a table
    val singleton : Key.t -> 'a -> 'a table
  end
module type TABLE =
  sig
    type key
    type 'a t
    val empty : 'a t
    val add : key -> 'a -> 'a t -> 'a t
    val find : key -> 'a t -> 'a
  end
val table_of :
  (module ORD with type t = 'k) -> (module TABLE with type key = 'k)
val int_table : (module TABLE with type key = Int.t)
val lookup : (module TABLE with type key = 'k) -> 'k -> 'a -> 'a
val found : string
val count_keys : (module TABLE with type key = 'a) list -> int
val two_tables : int
val name_show : (module SHOW with type t = string)
val shown : string
module Shown : sig type t = string val show : t -> string end
module rec Tree :
  sig type t = Leaf | Node of Forest.t val size : t -> int end
and Forest : sig type t = Tree.t list val size : t -> int end
val forest_size : int
module rec Expr :
  sig type t = Num of int | Let of Binding.t * t val eval : t -> int end
and Binding :
  sig type t = { name : string; body : Expr.t; } val value : t -> int end
